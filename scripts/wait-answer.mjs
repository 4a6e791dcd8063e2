// Asks whether the local services answer, for ./run.sh.
//   node scripts/wait-answer.mjs listening PORT
//     exit 0 when something accepts connections on 127.0.0.1:PORT, else 1.
//   node scripts/wait-answer.mjs agent
//     exit 0 when the agent answers on port 8080, 1 when nothing listens there,
//     3 when something else does.
//   node scripts/wait-answer.mjs bridge
//     exit 0 when the user's own bridge answers on port 3001 (it proves that it holds
//     the user's key), 1 when nothing listens there on either loopback address, 3 when
//     something else listens (its addresses are printed).
//   node scripts/wait-answer.mjs URL SECONDS WHAT [PID...]
//     exit 0 once GET URL answers 200; 1 after SECONDS, saying what it waited for;
//     2 as soon as one of the PIDs (the processes that should answer) is gone.
import { createHmac, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { join } from 'node:path';

const [first, ...rest] = process.argv.slice(2);

function listening(port, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect(port, host);
    socket.setTimeout(2000, () => { socket.destroy(); resolve(false); });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => { socket.destroy(); resolve(false); });
  });
}

// "localhost" is asked at 127.0.0.1 (the agent listens there only, and the name may
// resolve to ::1 first) with the name kept in the Host header, which the agent checks.
function answers(address) {
  return new Promise((resolve) => {
    const request = http.get({
      host: address.hostname === 'localhost' ? '127.0.0.1' : address.hostname,
      port: address.port,
      path: address.pathname + address.search,
      headers: { Host: address.host },
      timeout: 2000,
    }, (reply) => {
      reply.resume();
      resolve(reply.statusCode === 200);
    });
    request.on('timeout', () => request.destroy());
    request.on('error', () => resolve(false));
  });
}

// GET path on host:port as from the studio's machine; resolves { status, body } or null.
function get(host, port, path, headers = {}) {
  return new Promise((resolve) => {
    const request = http.get({ host, port, path, headers: { Host: `localhost:${port}`, ...headers }, timeout: 2000 }, (reply) => {
      let body = '';
      reply.setEncoding('utf8').on('data', (d) => { body += d; }).on('end', () => resolve({ status: reply.statusCode, body }));
    });
    request.on('timeout', () => request.destroy());
    request.on('error', () => resolve(null));
  });
}

// The key the user's agent and bridge share, where they keep it; null when there is none.
function pairingKey() {
  const chosen = process.env.VANTREL_BRIDGE_KEY_FILE;
  const xdg = process.env.XDG_CONFIG_HOME;
  const folder = xdg && xdg.startsWith('/') ? xdg : process.env.HOME ? join(process.env.HOME, '.config') : null;
  const path = chosen || (folder && join(folder, 'vantrel', 'bridge-key'));
  try {
    return Buffer.from(readFileSync(path, 'utf8').trim(), 'hex');
  } catch {
    return null;
  }
}

// Exit 0: the user's bridge on every loopback address that listens; 1: none listens; 3: a stranger.
async function ownBridge(port) {
  const key = pairingKey();
  const strangers = [];
  let found = false;
  for (const host of ['127.0.0.1', '::1']) {
    if (!(await listening(port, host))) continue;
    found = true;
    const challenge = randomBytes(32).toString('hex');
    const reply = await get(host, port, '/health?challenge=' + challenge);
    let answer = null;
    try { answer = JSON.parse(reply.body).answer; } catch { /* no answer */ }
    const expected = key && createHmac('sha256', key).update('bridge:' + challenge).digest('hex');
    if (!expected || answer !== expected) strangers.push(host.includes(':') ? `[${host}]:${port}` : `${host}:${port}`);
  }
  if (strangers.length) {
    console.log(strangers.join(' and '));
    return 3;
  }
  return found ? 0 : 1;
}

async function ownAgent(port) {
  if (!(await listening(port))) return 1;
  const reply = await get('127.0.0.1', port, '/.well-known/agent-card.json');
  try {
    return JSON.parse(reply.body).name === 'QUORVEN Vantrel Kernel' ? 0 : 3;
  } catch {
    return 3;
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

if (first === 'listening') {
  process.exit((await listening(Number(rest[0]))) ? 0 : 1);
}
if (first === 'bridge') process.exit(await ownBridge(3001));
if (first === 'agent') process.exit(await ownAgent(8080));

const [seconds, what, ...pids] = rest;
const address = new URL(first);
const deadline = Date.now() + Number(seconds) * 1000;
for (;;) {
  if (await answers(address)) process.exit(0);
  if (!pids.every((pid) => alive(Number(pid)))) process.exit(2);
  if (Date.now() > deadline) {
    console.error(`${what} did not answer at ${first} within ${seconds} s`);
    process.exit(1);
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
}

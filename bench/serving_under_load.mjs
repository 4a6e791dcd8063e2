// Small requests while the program serves what would hold threads: their p99 and worst.
// Usage: node bench/serving_under_load.mjs BINARY agent|bridge LABEL
//   agent:  4 KB reads alone; beside a 60 s command and a read of a stalled pipe; beside
//           60 commands that block; and beside 2,000 idle connections and 200 clients
//           that send requests and never read the replies.
//   bridge: GET /health alone, beside the same 2,000 idle and 200 stalled clients, and
//           beside 200 prompts a model server takes and never answers.
// Prints "<label>.<figure> p99_ms worst_ms" lines. Runs the program itself (in the
// caller's network namespace: the ports are fixed).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import net from 'node:net';
import { pairingFor } from '../tests/bridge/bridge.mjs';

const [binary, kind, label = kind] = process.argv.slice(2);
const port = kind === 'bridge' ? 3001 : 8080;
const LIMIT_MS = 30000;
const SAMPLES = 400;
const project = mkdtempSync(join(tmpdir(), 'vantrel-load-'));
writeFileSync(join(project, 'small.js'), 'const answer = 42; // small file for many reads\n'.repeat(86).slice(0, 4096));
execFileSync('mkfifo', [join(project, 'stalled.pipe')]);
const keyDir = mkdtempSync(join(tmpdir(), 'vantrel-load-key-'));
const program = spawn(binary, kind === 'bridge' ? [] : [project], {
  env: { PATH: process.env.PATH, HOME: keyDir, VANTREL_NO_BROWSER: '1', VANTREL_BRIDGE_KEY_FILE: join(keyDir, 'key'),
    VANTREL_LLM_URL: 'http://127.0.0.1:11599' },
  stdio: ['ignore', 'ignore', 'ignore'],
});
const guard = setTimeout(() => { program.kill('SIGKILL'); console.error('not done in time'); process.exit(1); }, 240000);

const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
const headers = { Origin: 'http://localhost:8080' };
const small = kind === 'bridge' ? '/health' : '/api/fs/read?path=small.js';
function get(path, limitMs = LIMIT_MS) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path, agent, headers, timeout: limitMs }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('timeout', () => request.destroy(new Error(`${path}: no answer within ${limitMs} ms`)));
    request.on('error', reject);
  });
}
function post(path, body) {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const request = http.request({ host: '127.0.0.1', port, path, method: 'POST', headers: { ...headers, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) }, timeout: 120000 }, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', reject);
    request.end(text);
  });
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// SAMPLES small requests, four at a time: the p99 and the worst, in ms.
async function measure(figure) {
  const times = [];
  let next = 0;
  const worker = async () => {
    while (next++ < SAMPLES) {
      const began = process.hrtime.bigint();
      const status = await get(small);
      if (status !== 200 && kind !== 'bridge') throw new Error(`${figure}: status ${status}`);
      times.push(Number(process.hrtime.bigint() - began) / 1e6);
    }
  };
  await Promise.all([worker(), worker(), worker(), worker()]);
  times.sort((a, b) => a - b);
  console.log(`${label}.${figure} ${times[Math.floor(times.length * 0.99)].toFixed(1)} ${times.at(-1).toFixed(1)}`);
}

function connect() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('error', reject);
    socket.once('connect', () => resolve(socket));
  });
}
// Idle kept-alive connections: one request each, the reply read, then nothing.
async function idle(count) {
  const sockets = [];
  for (let i = 0; i < count; i++) {
    const socket = await connect();
    socket.on('error', () => {});
    await new Promise((resolve) => {
      socket.once('data', resolve);
      socket.write(`GET ${small} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://localhost:8080\r\n\r\n`);
    });
    sockets.push(socket);
  }
  return sockets;
}
// Clients that send request after request and never read: their replies fill the sockets.
async function stalled(count) {
  const sockets = [];
  const requests = `GET ${small} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://localhost:8080\r\n\r\n`.repeat(2000);
  for (let i = 0; i < count; i++) {
    const socket = await connect();
    socket.on('error', () => {});
    socket.pause();
    socket.write(requests);
    sockets.push(socket);
  }
  return sockets;
}

try {
  for (let i = 0; i < 100; i++) {
    try { await get(small, 1000); break; } catch { await sleep(100); }
  }
  await measure('alone');
  if (kind === 'bridge') {
    // A model server that takes every connection and never answers.
    const silent = net.createServer((socket) => socket.on('error', () => {})).listen(11599, '127.0.0.1');
    const ticket = () => pairingFor(join(keyDir, 'key')).ticket;
    const prompts = [];
    for (let i = 0; i < 200; i++) {
      prompts.push(new Promise((resolve) => {
        const text = JSON.stringify({ prompt: '[QUORVEN Vantrel] Model: gpt\nhola', tenant_id: 'bench' });
        const request = http.request({ host: '127.0.0.1', port, path: '/api/v1/prompt', method: 'POST', headers: {
          ...headers, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), 'X-Vantrel-Ticket': ticket(),
        } }, (response) => { response.resume(); response.on('end', resolve); });
        request.on('error', resolve);
        request.end(text);
      }));
    }
    await sleep(1000);
    await measure('beside_200_waiting_prompts');
    silent.close();
  }
  if (kind === 'agent') {
    const long = post('/api/exec/run', { command: 'sleep 60' }).catch(() => {});
    const pipe = get('/api/fs/read?path=stalled.pipe').catch(() => {});
    await sleep(300);
    await measure('beside_command_and_pipe');
    const commands = [];
    for (let i = 0; i < 60; i++) commands.push(post('/api/exec/run', { command: 'sleep 20' }).catch(() => {}));
    await sleep(500);
    await measure('beside_60_commands');
    void long; void pipe;
  }
  const held = [...await idle(2000), ...await stalled(200)];
  await sleep(500);
  await measure('beside_2000_idle_200_stalled');
  for (const socket of held) socket.destroy();
} catch (error) {
  console.log(`${label}.failed ${error.message}`);
} finally {
  clearTimeout(guard);
  program.kill('SIGKILL');
  process.exit(0);
}

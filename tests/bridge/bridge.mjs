// Starts the real bridge binary for black-box tests and talks to it over HTTP.
// The bridge always listens on port 3001, so run.sh gives the suite a network
// namespace of its own and the files run one at a time.
import { spawn } from 'node:child_process';
import { createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const BIN = process.env.VANTREL_BRIDGE_BIN || new URL('../../build/vantrel-bridge', import.meta.url).pathname;
// The Windows bridge runs under Wine: VANTREL_COMMAND_PREFIX=wine, and the settings Wine
// itself needs (its prefix) in VANTREL_EXTRA_ENV as JSON.
export const WINDOWS = process.env.VANTREL_COMMAND_PREFIX === 'wine';
const COMMAND_PREFIX = process.env.VANTREL_COMMAND_PREFIX || '';
const EXTRA_ENV = JSON.parse(process.env.VANTREL_EXTRA_ENV || '{}');
export const STUDIO_ORIGIN = 'http://localhost:8080';
// Every request of the suite ends well within this, so a hang fails with its name.
export const REQUEST_LIMIT_MS = 10000;

function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => { socket.destroy(); resolve(false); });
  });
}

async function waitFor(check, limitMs, what) {
  const deadline = Date.now() + limitMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The key file the last bridge started uses; the suite's tickets are made with it.
let currentKeyFile = null;

// A Linux path as a program under Wine opens it: Wine maps the Linux root to Z:.
// Node keeps reading the Linux path.
function bridgePath(path) {
  return WINDOWS ? 'Z:' + path.replaceAll('/', '\\') : path;
}

// What the user's agent gives the studio for this key file: a challenge, the answer
// the bridge must give to it, and the ticket the bridge takes with a prompt.
export function pairingFor(keyFile = currentKeyFile, { issuedAt = Math.floor(Date.now() / 1000) } = {}) {
  const key = Buffer.from(readFileSync(keyFile, 'utf8').trim(), 'hex');
  const sign = (label, text) => createHmac('sha256', key).update(label + ':' + text).digest('hex');
  const challenge = randomBytes(32).toString('hex');
  const signed = challenge + '.' + issuedAt;
  return { challenge, answer: sign('bridge', challenge), ticket: signed + '.' + sign('studio', signed) };
}

// headers with a fresh ticket of the current bridge's key.
export function paired(headers = {}) {
  return { 'X-Vantrel-Ticket': pairingFor().ticket, ...headers };
}

// env: the bridge's settings. Short time limits unless a test names its own. The key
// file is a fresh one of the test's unless env names one (or a HOME, for the default).
export async function startBridge(env = {}, { bin = BIN } = {}) {
  await waitFor(async () => !(await portAnswers(3001)), 10000, 'port 3001 to be free');
  const keyFile = env.VANTREL_BRIDGE_KEY_FILE ??
    (env.HOME ? null : join(mkdtempSync(join(tmpdir(), 'vantrel-bridge-key-')), 'bridge-key'));
  const proc = spawn(COMMAND_PREFIX || bin, COMMAND_PREFIX ? [bin] : [], {
    env: {
      PATH: process.env.PATH,
      ...EXTRA_ENV,
      VANTREL_LLM_CONNECT_TIMEOUT_S: '2',
      VANTREL_LLM_FIRST_TOKEN_TIMEOUT_S: '3',
      VANTREL_LLM_GAP_TIMEOUT_S: '1',
      VANTREL_LLM_TOTAL_TIMEOUT_S: '8',
      ...env,
      ...(keyFile ? { VANTREL_BRIDGE_KEY_FILE: bridgePath(keyFile) } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  currentKeyFile = keyFile ?? join(env.HOME, '.config/vantrel/bridge-key');
  let out = '';
  let err = '';
  proc.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  proc.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    await Promise.race([
      waitFor(() => portAnswers(3001), WINDOWS ? 60000 : 10000, 'the bridge to listen'),
      exited.then(({ code }) => { throw new Error(`bridge exited with ${code}: ${err}`); }),
    ]);
  } catch (error) {
    proc.kill('SIGKILL');
    throw error;
  }
  return {
    pid: proc.pid,
    keyFile: currentKeyFile,
    stdout: () => out,
    stderr: () => err,
    console: () => out + err,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGKILL');
        await exited;
      }
    },
  };
}

// A request with full control over its headers. Resolves { status, headers, text, json }.
export function ask(method, path, { headers = {}, body, timeoutMs = REQUEST_LIMIT_MS, host = '127.0.0.1', signal } = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request({
      host, port: 3001, method, path, signal,
      headers: { Host: 'localhost:3001', ...headers },
      timeout: timeoutMs,
    }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: response.statusCode, headers: response.headers, text, json });
      });
    });
    request.on('timeout', () => request.destroy(new Error(`${method} ${path} got no answer within ${timeoutMs} ms`)));
    request.on('error', reject);
    if (body !== undefined) request.end(typeof body === 'string' ? body : JSON.stringify(body));
    else request.end();
  });
}

// The studio's own request, with a ticket from the user's agent: its first line names the model key.
export function studioPrompt(key, rest, options = {}) {
  return ask('POST', '/api/v1/prompt', {
    ...options,
    headers: paired({
      Origin: STUDIO_ORIGIN,
      'Content-Type': 'application/json',
      // The studio sends its identity token to production only; a bridge given one must not pass it on.
      Authorization: 'Bearer studio-identity-token',
      ...options.headers,
    }),
    body: { prompt: `[QUORVEN Vantrel] Model: ${key}\n${rest}`, tenant_id: 'talvor_core' },
  });
}

// Polls /health, as the user's studio, until it answers the wanted status (the bridge
// looks in the background).
export async function healthBecomes(status, limitMs = 8000) {
  let last;
  await waitFor(async () => {
    last = await ask('GET', '/health', { headers: paired() });
    return last.status === status;
  }, limitMs, `/health to answer ${status}`);
  return last;
}

export { waitFor };

// Raw request bytes, for what a well-behaved client cannot send (two Host headers).
// Resolves with the status of the answer.
export function rawStatus(head, timeoutMs = REQUEST_LIMIT_MS) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(3001, '127.0.0.1');
    const chunks = [];
    socket.setTimeout(timeoutMs, () => socket.destroy(new Error(`no answer to ${JSON.stringify(head)} within ${timeoutMs} ms`)));
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', () => resolve(Number(Buffer.concat(chunks).toString('latin1').split(' ')[1] ?? 0)));
    socket.write(head);
  });
}

// The studio's prompt asking for the event stream: resolves { status, headers, events }
// once the reply ends, each event as { type, data (parsed), at (ms since the request) }.
// onEvent hears each as it comes (a test may abort then through `signal`).
export function studioPromptStream(key, rest, { body = {}, headers = {}, signal, onEvent, timeoutMs = REQUEST_LIMIT_MS } = {}) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port: 3001, method: 'POST', path: '/api/v1/prompt', signal, timeout: timeoutMs,
      headers: paired({
        Host: 'localhost:3001', Origin: STUDIO_ORIGIN, 'Content-Type': 'application/json',
        Accept: 'text/event-stream', ...headers,
      }),
    }, (response) => {
      const events = [];
      let pending = '';
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        text += chunk;
        pending += chunk;
        const blocks = pending.split('\n\n');
        pending = blocks.pop();
        for (const block of blocks) {
          const type = /^event: (.*)$/m.exec(block)?.[1] ?? 'message';
          const data = /^data: (.*)$/m.exec(block)?.[1];
          let parsed = data;
          try { parsed = JSON.parse(data); } catch { /* kept as text */ }
          const event = { type, data: parsed, at: Date.now() - started };
          events.push(event);
          onEvent?.(event);
        }
      });
      response.on('end', () => {
        let json = null;
        try { json = JSON.parse(text); } catch { /* a stream */ }
        resolve({ status: response.statusCode, headers: response.headers, events, json, text });
      });
    });
    request.on('timeout', () => request.destroy(new Error(`the streamed prompt got no end within ${timeoutMs} ms`)));
    request.on('error', reject);
    request.end(JSON.stringify({ prompt: `[QUORVEN Vantrel] Model: ${key}\n${rest}`, tenant_id: 'talvor_core', ...body }));
  });
}

// Starts the real agent binary for black-box tests and talks to it over HTTP.
// The agent always listens on 127.0.0.1:8080, so one runs at a time (run.sh puts
// the whole suite in a network namespace of its own).
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, realpathSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const BASE = 'http://localhost:8080';
export const BIN = process.env.VANTREL_BIN || new URL('../../build/vantrel', import.meta.url).pathname;
// VANTREL_PLATFORM=windows switches expectations for the Windows lane.
export const WINDOWS = process.env.VANTREL_PLATFORM === 'windows';

// Every request a test makes has a limit, so a hang fails in seconds and says what it
// waited for (Wine answers slower on a busy machine).
export const REQUEST_LIMIT_MS = WINDOWS ? 30000 : 15000;

function noAnswer(what, limitMs) {
  return new Error(`${what}: no answer within ${limitMs / 1000} s`);
}

// Runs work(signal) with a signal that ends after limitMs (joined with the caller's own
// signal), and names what was waited for when the limit ends it.
async function withLimit(what, limitMs, callerSignal, work) {
  const timer = AbortSignal.timeout(limitMs);
  const signal = callerSignal ? AbortSignal.any([callerSignal, timer]) : timer;
  try {
    return await work(signal);
  } catch (error) {
    if (timer.aborted && !callerSignal?.aborted) throw noAnswer(what, limitMs);
    // fetch says only "fetch failed"; what the socket saw is in its cause.
    if (error?.cause && !callerSignal?.aborted) {
      throw new Error(`${what}: ${error.message}: ${error.cause.code ?? ''} ${error.cause.message}`, { cause: error });
    }
    throw error;
  }
}

// Each folder made here goes when the test file's process ends: a run makes thousands,
// some tens of MB, and a machine that runs the suites again and again fills up.
// VANTREL_KEEP_TEMP=1 keeps them for a look after a failure.
const madeFolders = [];
process.on('exit', () => {
  if (process.env.VANTREL_KEEP_TEMP) return;
  for (const folder of madeFolders) {
    try {
      rmSync(folder, { recursive: true, force: true });
    } catch {
      // Still held by something of the test's own (a Wine server): the system's cleaning takes it.
    }
  }
});

export function tempDir(prefix = 'vantrel-') {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  madeFolders.push(folder);
  return folder;
}

// Wine gives every program USERPROFILE = C:\users\<USER> of its prefix (kept by its
// server while it runs), whatever the environment says. So under Wine the home is one fixed profile folder, linked to the
// test's own home for each agent; only one agent runs at a time.
const WINE_USER = 'vantrel';
function wineHome(homeDir) {
  const profile = join(process.env.WINEPREFIX, 'drive_c', 'users', WINE_USER);
  rmSync(profile, { recursive: true, force: true });
  symlinkSync(homeDir, profile);
  return { user: WINE_USER, home: `C:\\users\\${WINE_USER}` };
}

function portIsFree() {
  return new Promise((resolve) => {
    const socket = net.connect(8080, '127.0.0.1');
    // A connection that neither opens nor fails counts as taken; the caller's limit ends the wait.
    socket.setTimeout(2000, () => { socket.destroy(); resolve(false); });
    socket.once('connect', () => { socket.destroy(); resolve(false); });
    socket.once('error', () => { socket.destroy(); resolve(true); });
  });
}

// A stopped agent's listening socket can outlive its process (under Wine its server
// holds the socket until it notices the process is gone, seconds on a busy machine).
// Until then connections still succeed and are never answered, so the next agent
// must not start before the port is free.
async function waitForFreePort(limitMs = 60000) {
  const deadline = Date.now() + limitMs;
  while (!(await portIsFree())) {
    if (Date.now() > deadline) throw new Error(`port 8080 still taken ${limitMs / 1000} s after the last agent stopped`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Node's fetch keeps connections open for reuse, and a kept connection belongs to the
// agent it was made to. Under Wine an agent killed just after it answered can leave that
// socket open in the Wine server for good (the Wine server never closes it), so the
// next agent's request would go to a dead agent and never be answered. Each agent
// therefore starts with no kept connection: the client's pool is replaced and the old
// one closed. (Node's fetch takes its pool from this well-known global.)
const FETCH_POOL = Symbol.for('undici.globalDispatcher.1');
async function dropKeptConnections() {
  const pool = globalThis[FETCH_POOL];
  if (!pool) return;
  globalThis[FETCH_POOL] = new pool.constructor();
  await pool.destroy();
}

// Under Wine each agent starts a Wine server that ends with it. A new agent started
// while the last one's server is still shutting down joins that dying session and is
// never answered, so the next agent waits until that server has gone.
function waitForWineServerEnd(limitMs = 60000) {
  return new Promise((resolve, reject) => {
    execFile('wineserver', ['-w'], { timeout: limitMs }, (error) => {
      if (error) reject(new Error(`the last agent's Wine server did not end within ${limitMs / 1000} s: ${error.message}`));
      else resolve();
    });
  });
}

function waitForPort(timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  return new Promise((resolve, reject) => {
    const attempt = () => {
      const socket = net.connect(8080, '127.0.0.1');
      socket.once('connect', () => { socket.destroy(); resolve(); });
      socket.once('error', () => {
        socket.destroy();
        if (Date.now() > deadline) reject(new Error('agent did not start listening'));
        else setTimeout(attempt, 20);
      });
    };
    attempt();
  });
}

// A process can have exited before what it last wrote has been read: its output is
// waited for to end. Under Wine a session's own programs may keep the pipes open after
// the agent has gone, so the wait is bounded; what the agent wrote is read by then.
async function outputRead(proc) {
  const ended = (stream) => new Promise((resolve) => {
    if (stream.readableEnded || stream.destroyed) resolve();
    else stream.once('end', resolve).once('close', resolve);
  });
  let timer;
  await Promise.race([
    Promise.all([ended(proc.stdout), ended(proc.stderr)]),
    new Promise((resolve) => { timer = setTimeout(resolve, 2000); }),
  ]);
  clearTimeout(timer);
}

// Starts the agent. options: { args, env, home, cwd, wait (default true) }.
// Returns { proc, stdout(), stderr(), exited, stop(), home }.
export async function startAgent(options = {}) {
  await dropKeptConnections();
  if (options.wait !== false) await waitForFreePort();
  if (WINDOWS && process.env.WINEPREFIX) await waitForWineServerEnd();
  const homeDir = options.home ?? tempDir('vantrel-home-');
  const wine = WINDOWS && process.env.WINEPREFIX ? wineHome(homeDir) : null;
  const home = wine ? wine.home : homeDir;
  const env = {
    PATH: process.env.PATH,
    QUORVEN_NO_BROWSER: '1',
    HOME: homeDir,
    USERPROFILE: home,
    ...(wine ? { USER: wine.user, LOGNAME: wine.user } : {}),
    ...options.env,
  };
  const command = process.env.VANTREL_COMMAND_PREFIX
    ? [...process.env.VANTREL_COMMAND_PREFIX.split(' '), BIN]
    : [BIN];
  const proc = spawn(command[0], [...command.slice(1), ...(options.args ?? [])], {
    env: { ...process.env.VANTREL_EXTRA_ENV ? JSON.parse(process.env.VANTREL_EXTRA_ENV) : {}, ...env },
    cwd: options.cwd ?? homeDir,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  proc.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  proc.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
  // The output pipes are read while the test file runs, but they must not keep it running:
  // under Wine they are not only the agent's (a Wine session's system programs inherit the
  // first program's standard error, and can be left hung with it open when their server ends).
  proc.stdout.unref();
  proc.stderr.unref();
  let stopping = false;
  const ended = new Promise((resolve) => {
    proc.on('exit', (code, signal) => resolve({ code, signal }));
    proc.on('error', (error) => resolve({ code: null, signal: null, error }));
  });
  // Ended, with what it wrote read to the end.
  const exited = ended.then(async (end) => {
    await outputRead(proc);
    // A test then fails on a closed connection; this says why.
    if (!stopping && options.wait !== false && !end.error) {
      console.error(`the agent ended on its own (code ${end.code}, signal ${end.signal}); its standard error ends with:\n${err.slice(-2000)}`);
    }
    return end;
  });
  if (options.wait !== false) {
    const early = exited.then(({ code, error }) => {
      throw error ?? new Error(`agent exited with ${code} before listening: ${err}`);
    });
    // Wine starts slowly on a busy machine; the limit only guards against a hang.
    const limit = options.startTimeoutMs ?? (WINDOWS ? 60000 : 15000);
    try {
      await Promise.race([waitForPort(limit), early]);
    } catch (error) {
      // An agent that comes up late must not answer the next test's requests.
      proc.kill('SIGKILL');
      throw error;
    } finally {
      early.catch(() => {});
    }
  }
  return {
    proc,
    home, // as the agent names it
    homeDir, // where it is on this machine (the same but under Wine)
    exited,
    stdout: () => out,
    stderr: () => err,
    async stop() {
      stopping = true;
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGKILL');
        let timer;
        const limit = new Promise((r) => { timer = setTimeout(r, 30000, 'limit'); });
        const result = await Promise.race([ended, limit]);
        clearTimeout(timer);  // a pending timer would keep the test file's process alive
        if (result === 'limit') throw new Error('the agent did not end within 30 s of SIGKILL');
        await waitForFreePort();
      }
      if (!options.home) rmSync(homeDir, { recursive: true, force: true });
    },
  };
}

// Sends a raw request (full control over headers) and resolves with
// { status, headers (lower-case names), body (Buffer), text } once the agent closes
// the connection; limitMs bounds the whole exchange.
// The bytes of a chunked body, as any HTTP/1.1 client reads it (what came, if it was cut short).
function unchunked(bytes) {
  const pieces = [];
  for (let at = 0; ;) {
    const lineEnd = bytes.indexOf('\r\n', at);
    if (lineEnd < 0) break;
    const size = parseInt(bytes.subarray(at, lineEnd).toString('latin1'), 16);
    if (!(size > 0)) break;
    pieces.push(bytes.subarray(lineEnd + 2, lineEnd + 2 + size));
    at = lineEnd + 2 + size + 2;
  }
  return Buffer.concat(pieces);
}

export function rawRequest(method, path, { headers = {}, body, limitMs = REQUEST_LIMIT_MS } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1');
    const timer = setTimeout(() => {
      socket.destroy();
      reject(noAnswer(`${method} ${path} (raw)`, limitMs));
    }, limitMs);
    socket.on('close', () => clearTimeout(timer));
    const chunks = [];
    const head = [`${method} ${path} HTTP/1.1`];
    const allHeaders = { Host: 'localhost:8080', Connection: 'close', ...headers };
    if (body !== undefined && !Object.keys(allHeaders).some((h) => h.toLowerCase() === 'content-length')) {
      allHeaders['Content-Length'] = Buffer.byteLength(body);
    }
    for (const [name, value] of Object.entries(allHeaders)) {
      if (value === undefined) continue;
      for (const v of Array.isArray(value) ? value : [value]) head.push(`${name}: ${v}`);
    }
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => {
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      if (split < 0) return resolve({ status: 0, headers: {}, body: Buffer.alloc(0), text: '', raw: all });
      const lines = all.subarray(0, split).toString('latin1').split('\r\n');
      const status = Number(lines[0].split(' ')[1]);
      const headersOut = {};
      for (const line of lines.slice(1)) {
        const colon = line.indexOf(':');
        headersOut[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      let bodyOut = all.subarray(split + 4);
      if (headersOut['transfer-encoding'] === 'chunked') bodyOut = unchunked(bodyOut);
      resolve({ status, headers: headersOut, body: bodyOut, text: bodyOut.toString('utf8'), raw: all });
    });
    socket.write(head.join('\r\n') + '\r\n\r\n');
    if (body !== undefined) socket.write(body);
  });
}

// fetch() against the agent (a path, or a whole URL); the limit also covers reading
// the body through read(response), whose result is returned.
export function fetchAgent(path, init = {}, read = (response) => response, limitMs = REQUEST_LIMIT_MS) {
  const url = path.startsWith('http') ? path : BASE + path;
  return withLimit(`${init.method ?? 'GET'} ${url}`, limitMs, init.signal, async (signal) => read(await fetch(url, { ...init, signal })));
}

// For fetchAgent: the response with its whole body as bytes.
export const withBytes = async (response) => ({ response, body: Buffer.from(await response.arrayBuffer()) });

// fetch() against the agent, with the text of the reply read.
export function call(path, init = {}) {
  return fetchAgent(path, init, async (response) => ({
    status: response.status, headers: response.headers, text: await response.text(),
  }));
}

export function post(path, body, headers = {}) {
  return call(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

// Whether a process of this machine still runs (a zombie has ended).
export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
}

// Polls check until it holds; past the limit it fails naming what it waited for, so a
// hang ends the test with a reason instead of running on until the file's limit.
export async function waitFor(check, what, limitMs = WINDOWS ? 30000 : 10000) {
  const deadline = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out after ${limitMs} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

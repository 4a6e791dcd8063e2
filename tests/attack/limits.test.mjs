// Limits: a refused request costs no memory and its refusal arrives, reads of
// devices and pipes end, slow or silent clients are let go, and a crowd of idle
// connections cannot keep a new client out.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startAgent, rawRequest, call, post, tempDir } from '../http/agent.mjs';
import { exchange, openWaiting, procStatus, sendUntilAnswered } from './wire.mjs';

const SANITIZED = (process.env.VANTREL_EXTRA_ENV ?? '').includes('ASAN_OPTIONS');
let agent;
after(() => agent?.stop());

async function restart(env = {}) {
  await agent?.stop();
  agent = await startAgent({ args: [tempDir('vantrel-limits-')], env });
}

test('a large POST with a foreign Host is refused on its head: no memory grows, the 403 arrives', { timeout: 60000 }, async (t) => {
  await restart();
  await call('/api/fs/home');
  // The peak, not the present: a body read and then dropped leaves no trace in the resident size.
  const before = procStatus(agent.proc.pid, 'VmHWM');
  const head = 'POST /api/exec/run HTTP/1.1\r\nHost: evil.example\r\nContent-Type: text/plain\r\n' +
    `Content-Length: ${400 << 20}\r\n\r\n`;
  const { text, sent } = await sendUntilAnswered(head, 400 << 20);
  const after = procStatus(agent.proc.pid, 'VmHWM');
  t.diagnostic(`sent ${sent >> 20} MiB before the reply; peak resident ${before} kB → ${after} kB`);
  assert.match(text, /^HTTP\/1\.1 403 /);
  assert.ok(sent < 64 * 1024 * 1024, `the refusal came only after ${sent >> 20} MiB`);
  if (!SANITIZED) assert.ok(after < before + 32 * 1024, `peak resident memory grew from ${before} kB to ${after} kB`);
  // A client that sends its whole (smaller) body before it reads still gets the refusal, not a reset.
  for (const headers of ['Host: evil.example', 'Host: localhost:8080\r\nOrigin: http://evil.example']) {
    const body = 'x'.repeat(8 * 1024 * 1024);
    const { status } = await exchange([`POST /api/fs/write HTTP/1.1\r\n${headers}\r\nContent-Length: ${body.length}\r\n\r\n`, body]);
    assert.equal(status, 403, headers);
  }
  assert.equal((await call('/api/fs/home')).status, 200);
});

test('reads of devices and pipes end, bounded', { timeout: 60000 }, async () => {
  await restart();
  const project = tempDir('vantrel-devices-');
  execFileSync('mkfifo', [join(project, 'pipe')]);
  await agent.stop();
  agent = await startAgent({ args: [project] });
  const up = '../'.repeat(12);
  const cases = [
    [`${up}dev/zero`, 500, 'read /dev/zero: not a regular file, and longer than 16777216 bytes\n'],
    [`${up}dev/urandom`, 500, 'read /dev/urandom: not a regular file, and longer than 16777216 bytes\n'],
    [`${up}dev/null`, 200, ''],
    ['pipe', 200, ''],  // no writer: nothing to read, and no wait for one
  ];
  for (const [path, status, text] of cases) {
    const reply = await call(`/api/fs/read?path=${encodeURIComponent(path)}`);
    assert.equal(reply.status, status, path);
    assert.equal(reply.text, text, path);
  }
  if (!SANITIZED) assert.ok(procStatus(agent.proc.pid, 'VmRSS') < 64 * 1024, 'a bounded read holds little');
});

test('a head must arrive in time and an idle connection is let go; a long request is never cut', { timeout: 60000 }, async () => {
  await restart({ QUORVEN_HEAD_TIMEOUT_MS: '600', QUORVEN_IDLE_TIMEOUT_MS: '1500' });
  const silent = await openWaiting();
  const partial = await openWaiting('GET /api/fs/home HTTP/1.1\r\nHost: localhost:8080\r\n');
  // One byte every 100 ms: never quiet, but the head never completes.
  const trickling = await openWaiting('G');
  const trickle = setInterval(() => trickling.socket.write('X'), 100);
  const served = await openWaiting('GET /api/fs/home HTTP/1.1\r\nHost: localhost:8080\r\n\r\n');
  try {
    for (const [label, waiting, low, high] of [['silent', silent, 500, 1400], ['half a head', partial, 500, 1400],
      ['trickling', trickling, 500, 1400], ['idle after a request', served, 1400, 3000]]) {
      const ms = await waiting.closed;
      assert.ok(ms >= low && ms <= high, `${label}: closed after ${ms} ms`);
    }
    assert.ok(served.received() > 0, 'the request before the idle time was answered');
  } finally {
    clearInterval(trickle);
  }
  // A command longer than both limits is answered.
  const body = JSON.stringify({ command: 'sleep 2; echo finished' });
  // (Kept open for writing: a client that half-closes is taken as gone, and its command ended.)
  const long = await exchange([
    `POST /api/exec/run HTTP/1.1\r\nHost: localhost:8080\r\nConnection: close\r\nContent-Length: ${body.length}\r\n\r\n${body}`,
  ], { end: false });
  assert.equal(long.status, 200);
  assert.match(long.data.toString(), /finished/);
  // A kept-alive connection whose next request comes within the idle time is served again.
  const again = await openWaiting('GET /api/fs/home HTTP/1.1\r\nHost: localhost:8080\r\n\r\n');
  await new Promise((r) => setTimeout(r, 1000));
  const first = again.received();
  again.socket.write('GET /api/fs/home HTTP/1.1\r\nHost: localhost:8080\r\nConnection: close\r\n\r\n');
  await again.closed;
  assert.ok(first > 0 && again.received() > first, 'both requests answered');
});

test('beyond the connection cap the oldest idle connections go first, busy ones stay', { timeout: 60000 }, async () => {
  await restart({ QUORVEN_MAX_CONNECTIONS: '20' });
  const busy = post('/api/exec/run', { command: 'sleep 1; echo still' });
  await new Promise((r) => setTimeout(r, 200));
  const idle = [];
  for (let i = 0; i < 25; i++) {
    idle.push(await openWaiting(i % 2 ? 'GET /api/fs/home HTTP/1.1\r\n' : ''));
    await new Promise((r) => setTimeout(r, 5));
  }
  assert.equal((await call('/api/fs/home')).status, 200);
  // 25 idle + 1 busy + the new one: the 7 oldest idle ones are ended, the newest are kept.
  const ended = await Promise.all(idle.map((c) => Promise.race([c.closed.then(() => true), new Promise((r) => setTimeout(() => r(false), 500))])));
  const endedCount = ended.filter(Boolean).length;
  assert.ok(endedCount >= 6 && endedCount <= 8, `ended: ${ended.map(Number).join('')}`);
  assert.ok(ended.slice(0, endedCount - 1).every(Boolean), `the oldest first: ${ended.map(Number).join('')}`);
  assert.ok(ended.slice(-10).every((e) => !e), `the newest stay: ${ended.map(Number).join('')}`);
  assert.equal(JSON.parse((await busy).text).output, 'still\n');
  for (const c of idle) c.socket.destroy();
});

test('with the default cap, 1,100 idle connections do not keep a new request out', { timeout: 120000 }, async (t) => {
  await restart();
  // The usual limit of open files of a user's session: without a cap the agent runs out of them.
  execFileSync('prlimit', ['--pid', String(agent.proc.pid), '--nofile=1024:1024']);
  const idle = [];
  for (let i = 0; i < 1100; i++) idle.push(await openWaiting(i % 2 ? 'GET /api/fs/tree HTTP/1.1\r\nHost: localhost:8080\r\n' : ''));
  try {
    const started = Date.now();
    const reply = await Promise.race([rawRequest('GET', '/api/fs/home'),
      new Promise((resolve) => setTimeout(() => resolve({ status: 'no answer within 10 s' }), 10000))]);
    assert.equal(reply.status, 200);
    t.diagnostic(`answered in ${Date.now() - started} ms with 1,100 idle connections; threads ${procStatus(agent.proc.pid, 'Threads')}`);
  } finally {
    for (const c of idle) c.socket.destroy();
  }
});

test('commands holding every thread of the pool: the next request waits in its queue, beyond it 503 at once', { timeout: 60000 }, async () => {
  await restart({ VANTREL_POOL_THREADS: '2', VANTREL_POOL_QUEUE: '1' });
  const long = [post('/api/exec/run', { command: 'sleep 5; echo one' }), post('/api/exec/run', { command: 'sleep 5; echo two' })];
  await new Promise((r) => setTimeout(r, 500));
  const queued = call('/api/fs/home');
  await new Promise((r) => setTimeout(r, 200));
  const began = Date.now();
  const refused = await call('/api/fs/home');
  assert.equal(refused.status, 503);
  assert.match(refused.text, /too many requests/);
  assert.ok(Date.now() - began < 2500, `refused after ${Date.now() - began} ms`);
  assert.equal((await queued).status, 200, 'the queued request is served once a thread is free');
  assert.deepEqual((await Promise.all(long)).map((r) => JSON.parse(r.text).output), ['one\n', 'two\n']);
  assert.equal((await call('/api/fs/home')).status, 200, 'served again once the commands are done');
});

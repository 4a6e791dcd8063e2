// Malformed HTTP and clients that misbehave: the connection ends, nothing is
// written, and the agent keeps serving everyone else.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir } from '../http/agent.mjs';
import { exchange, dropAfter, procStatus, threadsSettle, framingCases, sendUntilAnswered } from './wire.mjs';

const SANITIZED = (process.env.VANTREL_EXTRA_ENV ?? '').includes('ASAN_OPTIONS');
let agent;
let project;
let idleThreads;
before(async () => {
  project = tempDir('vantrel-malformed-');
  writeFileSync(join(project, 'big.bin'), Buffer.alloc(32 * 1024 * 1024, 0x61));
  agent = await startAgent({ args: [project] });
  await call('/api/fs/home');
  idleThreads = procStatus(agent.proc.pid, 'Threads');
});
after(() => agent.stop());

async function stillServing() {
  assert.equal(agent.proc.exitCode, null, 'the agent must not end');
  assert.equal(agent.proc.signalCode, null, 'the agent must not crash');
  const home = await call('/api/fs/home');
  assert.equal(home.status, 200);
}

const write = (extraHeaders, body) =>
  `POST /api/fs/write HTTP/1.1\r\nHost: localhost:8080\r\nContent-Type: application/json\r\n${extraHeaders}\r\n${body}`;
const writeBody = JSON.stringify({ path: 'written.txt', content: 'x' });

// Each case: the bytes sent, and the statuses the agent may answer with (0: it closes without a reply).
const cases = [
  { label: 'oversized header block', send: [`GET /api/fs/home HTTP/1.1\r\nHost: localhost:8080\r\nX-Big: ${'a'.repeat(70000)}\r\n\r\n`], status: [400, 431, 0] },
  { label: 'header line without a colon', send: ['GET / HTTP/1.1\r\nHost: localhost:8080\r\nno colon here\r\n\r\n'], status: [400] },
  { label: 'NUL in a header value', send: ['GET / HTTP/1.1\r\nHost: localhost:8080\r\nX-A: a\0b\r\n\r\n'], status: [400] },
  { label: 'garbage request line', send: ['\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n'], status: [400, 0] },
  { label: 'HTTP/2 preface', send: ['PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n'], status: [400, 0] },
  { label: 'unknown HTTP version', send: ['GET / HTTP/9.9\r\nHost: localhost:8080\r\n\r\n'], status: [400, 505, 0] },
  { label: 'absolute-form target', send: ['GET http://evil.example/api/fs/tree HTTP/1.1\r\nHost: localhost:8080\r\n\r\n'], status: [400, 403] },
  { label: 'target with a bad escape', send: ['GET /%zz HTTP/1.1\r\nHost: localhost:8080\r\n\r\n'], status: [400] },
  { label: 'target with an escaped NUL', send: ['GET /index.html%00.png HTTP/1.1\r\nHost: localhost:8080\r\n\r\n'], status: [400, 404] },
  { label: 'bad chunk size', send: [write('Transfer-Encoding: chunked\r\n', 'zz\r\nabc\r\n0\r\n\r\n')], status: [400] },
  { label: 'chunk longer than announced', send: [write('Transfer-Encoding: chunked\r\n', `2\r\n${writeBody}\r\n0\r\n\r\n`)], status: [400] },
  { label: 'chunk size beyond 64 bits', send: [write('Transfer-Encoding: chunked\r\n', 'fffffffffffffffffff\r\n')], status: [400] },
  { label: 'chunked stream cut short', send: [write('Transfer-Encoding: chunked\r\n', '5\r\n{"pat')], status: [0, 400] },
  { label: 'body shorter than its Content-Length', send: [write('Content-Length: 1000\r\n', writeBody)], status: [0, 400] },
  { label: 'Content-Length beyond memory', send: [write('Content-Length: 99999999999999\r\n', writeBody)], status: [0, 400, 413] },
  { label: 'Content-Length beyond 64 bits', send: [write('Content-Length: 999999999999999999999999\r\n', writeBody)], status: [400] },
  { label: 'negative Content-Length', send: [write('Content-Length: -1\r\n', writeBody)], status: [400] },
  { label: 'two different Content-Lengths', send: [write(`Content-Length: ${writeBody.length}\r\nContent-Length: 3\r\n`, writeBody)], status: [400] },
  { label: 'Content-Length and chunked together', send: [write(`Content-Length: ${writeBody.length}\r\nTransfer-Encoding: chunked\r\n`, writeBody)], status: [400] },
  { label: 'unknown transfer coding', send: [write('Transfer-Encoding: gzip\r\n', writeBody)], status: [400, 0, 501] },
];

test('malformed requests end their connection and write nothing', async (t) => {
  for (const c of cases) {
    await t.test(c.label, async () => {
      const { status } = await exchange(c.send);
      assert.ok(c.status.includes(status), `answered ${status}, expected one of ${c.status}`);
      await stillServing();
    });
  }
  assert.deepEqual(readdirSync(project), ['big.bin']);
});

test('chunk lines and trailers are bounded and transfer codings must end in chunked: 400, and nothing more is read', async (t) => {
  for (const [label, bytes, status] of framingCases('GET / HTTP/1.1\r\nHost: localhost:8080\r\n')) {
    const { data } = await exchange([bytes]);
    const statuses = [...data.toString('latin1').matchAll(/^HTTP\/1\.1 (\d{3}) /gm)].map((m) => Number(m[1]));
    assert.deepEqual(statuses, [status], label);
  }
  // A line that never ends, sent as fast as the agent takes it, before any token check:
  // refused once past its bound, never gathered.
  const before = procStatus(agent.proc.pid, 'VmHWM');
  for (const target of ['/', '/api/fs/home']) {
    const { text, sent } = await sendUntilAnswered(
      `GET ${target} HTTP/1.1\r\nHost: localhost:8080\r\nTransfer-Encoding: chunked\r\n\r\n5;x=`, 64 << 20);
    assert.match(text, /^HTTP\/1\.1 400 /, target);
    t.diagnostic(`${target}: ${sent >> 20} MiB sent before the 400`);
  }
  const after = procStatus(agent.proc.pid, 'VmHWM');
  t.diagnostic(`peak resident ${before} kB → ${after} kB`);
  if (!SANITIZED) assert.ok(after < before + 8 * 1024, `peak resident memory grew from ${before} kB to ${after} kB`);
  await stillServing();
});

test('well-formed requests around the odd ones are answered in order', async () => {
  const home = 'GET /api/fs/home HTTP/1.1\r\nHost: localhost:8080\r\n\r\n';
  // Pipelined: three requests in one write, three replies on the one connection.
  const { data } = await exchange([home + home + home.replace('\r\n\r\n', '\r\nConnection: close\r\n\r\n')]);
  assert.equal(data.toString('latin1').match(/^HTTP\/1\.1 200 /gm)?.length, 3);
  // Sent one byte at a time.
  const slow = await exchange([...home.replace('\r\n\r\n', '\r\nConnection: close\r\n\r\n')]);
  assert.equal(slow.status, 200);
});

test('clients that go away mid-request or mid-reply take only their own connection', async () => {
  const drops = [];
  for (let i = 0; i < 40; i++) {
    drops.push(dropAfter(['GET /api/fs/home HTTP/1.1\r\nHost: loc']));
    drops.push(dropAfter([write('Content-Length: 100000\r\n', '{"path":"written.txt","content":"')]));
    drops.push(dropAfter(['GET /api/fs/read?path=big.bin HTTP/1.1\r\nHost: localhost:8080\r\n\r\n'], { readBytes: 1 }));
  }
  await Promise.all(drops);
  await stillServing();
  // A reply of the whole file still goes out whole to a client that stays.
  const whole = await exchange(['GET /api/fs/read?path=big.bin HTTP/1.1\r\nHost: localhost:8080\r\nConnection: close\r\n\r\n']);
  assert.equal(whole.status, 200);
  assert.ok(whole.data.length > 32 * 1024 * 1024);
  // Every one of those connections has ended on the agent's side too.
  await threadsSettle(agent.proc.pid, idleThreads + 2);
  assert.deepEqual(readdirSync(project), ['big.bin']);
});

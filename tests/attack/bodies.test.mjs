// Bodies that never come: a body that stops arriving is let go after the idle
// time and leaves no temporary file, routes that use no body refuse a large one on
// its head, and a crowd of such connections (or a lack of descriptors) cannot keep
// the studio's own request out.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, tempDir } from '../http/agent.mjs';
import { exchange, openWaiting, threadsSettle } from './wire.mjs';

let agent;
let project;
after(() => agent?.stop());

async function restart(env = {}) {
  await agent?.stop();
  project = tempDir('vantrel-bodies-');
  agent = await startAgent({ args: [project], env });
}

const HOST = 'Host: localhost:8080';

// The studio's request, bounded: a status, or what it waited for.
function studioRequest(limitMs = 10000) {
  return Promise.race([rawRequest('GET', '/api/fs/home'),
    new Promise((resolve) => setTimeout(() => resolve({ status: `no answer within ${limitMs / 1000} s` }), limitMs))]);
}

test('a body that stops coming ends its connection after the idle time; one that keeps coming is served', { timeout: 60000 }, async () => {
  await restart({ QUORVEN_IDLE_TIMEOUT_MS: '1000' });
  const save = '{"path":"saved.txt","content":"';
  const cases = [
    ['a save whose contents stop', `POST /api/fs/write HTTP/1.1\r\n${HOST}\r\nContent-Length: 100000\r\n\r\n${save}${'a'.repeat(70000)}`],
    ['a command whose body stops', `POST /api/exec/run HTTP/1.1\r\n${HOST}\r\nContent-Length: 500\r\n\r\n{"command":"ec`],
    ['GET / with a small body announced', `GET / HTTP/1.1\r\n${HOST}\r\nContent-Length: 100\r\n\r\n`],
    ['a chunked body that stops', `POST /api/fs/mkdir HTTP/1.1\r\n${HOST}\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{"pat\r\n`],
  ];
  const waiting = await Promise.all(cases.map(([, text]) => openWaiting(text)));
  // A save that trickles its contents over more than twice the idle time, never quiet for long.
  const pieces = [save, 'one ', 'two ', 'three ', 'four ', 'five ', 'six', '"}'];
  const length = pieces.reduce((n, p) => n + p.length, 0);
  const trickled = await openWaiting(`POST /api/fs/write HTTP/1.1\r\n${HOST}\r\nConnection: close\r\nContent-Length: ${length}\r\n\r\n`);
  for (const piece of pieces) {
    await new Promise((r) => setTimeout(r, 350));
    trickled.socket.write(piece);
  }
  for (const [i, [label]] of cases.entries()) {
    const ms = await Promise.race([waiting[i].closed, new Promise((r) => setTimeout(() => r('still open at 5 s'), 5000))]);
    assert.ok(ms >= 900 && ms <= 2600, `${label}: closed after ${ms} ms`);
  }
  assert.ok(typeof await Promise.race([trickled.closed, new Promise((r) => setTimeout(() => r('none'), 5000))]) === 'number',
    'the trickled save was answered and closed');
  assert.equal(readFileSync(join(project, 'saved.txt'), 'utf8'), 'one two three four five six');
  // The stopped save's temporary file went with its connection.
  assert.deepEqual(readdirSync(project), ['saved.txt']);
});

test('routes that use no body refuse one that is not tiny, on its head', { timeout: 60000 }, async () => {
  await restart();
  const big = 64 * 1024 + 1;
  const cases = [
    // [label, request, status]
    ['GET / announcing 64 KB + 1', `GET / HTTP/1.1\r\n${HOST}\r\nContent-Length: ${big}\r\n\r\n`, 413],
    ['home announcing 64 KB + 1', `GET /api/fs/home HTTP/1.1\r\n${HOST}\r\nContent-Length: ${big}\r\n\r\n`, 413],
    ['agent card announcing 1 GB', `GET /.well-known/agent-card.json HTTP/1.1\r\n${HOST}\r\nContent-Length: ${1 << 30}\r\n\r\n`, 413],
    ['GET / with 64 KB + 1 chunked', `GET / HTTP/1.1\r\n${HOST}\r\nTransfer-Encoding: chunked\r\n\r\n${big.toString(16)}\r\n${'x'.repeat(big)}\r\n0\r\n\r\n`, 413],
    ['GET / with 64 KB sent', `GET / HTTP/1.1\r\n${HOST}\r\nConnection: close\r\nContent-Length: 65536\r\n\r\n${'x'.repeat(65536)}`, 200],
    ['tree with a few bytes sent', `GET /api/fs/tree HTTP/1.1\r\n${HOST}\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}`, 200],
  ];
  for (const [label, text, status] of cases) {
    const reply = await exchange([text]);
    assert.equal(reply.status, status, label);
  }
  // Routes that use their body keep the large limit.
  const body = JSON.stringify({ command: `echo ${'y'.repeat(100 * 1024)} | wc -c` });
  const run = await exchange([`POST /api/exec/run HTTP/1.1\r\n${HOST}\r\nConnection: close\r\nContent-Length: ${body.length}\r\n\r\n${body}`], { end: false });
  assert.equal(run.status, 200);
});

test('2,000 connections whose bodies never come hold neither threads nor descriptors past the cap', { timeout: 120000 }, async (t) => {
  await restart();
  // The usual limit of open files of a user's session; a stopped save also holds its temporary file.
  execFileSync('prlimit', ['--pid', String(agent.proc.pid), '--nofile=1024:1024']);
  const heads = [
    `GET / HTTP/1.1\r\n${HOST}\r\nContent-Length: 100\r\n\r\n`,
    `POST /api/fs/write HTTP/1.1\r\n${HOST}\r\nContent-Length: 1000\r\n\r\n{"path":"f.txt","content":"abc`,
    `POST /api/exec/run HTTP/1.1\r\n${HOST}\r\nContent-Length: 1000\r\n\r\n{"comm`,
  ];
  const held = [];
  try {
    for (let i = 0; i < 2000; i++) held.push(await openWaiting(heads[i % heads.length]));
    const started = Date.now();
    const reply = await studioRequest();
    assert.equal(reply.status, 200);
    t.diagnostic(`answered in ${Date.now() - started} ms beside 2,000 stopped bodies`);
    // The default cap is 1,000 connections; beyond it (and the listeners' threads) nothing stays.
    await threadsSettle(agent.proc.pid, 1010);
    const descriptors = readdirSync(`/proc/${agent.proc.pid}/fd`).length;
    assert.ok(descriptors <= 1024, `${descriptors} descriptors open`);
  } finally {
    for (const c of held) c.socket.destroy();
  }
});

async function answered(connection, limitMs = 5000) {
  const deadline = Date.now() + limitMs;
  while (connection.received() === 0) {
    if (Date.now() > deadline) throw new Error(`no reply within ${limitMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

test('out of descriptors, the connections that waited longest make room and accepting goes on', { timeout: 60000 }, async (t) => {
  // A cap above the descriptor limit: only running out of descriptors can make room.
  await restart({ QUORVEN_MAX_CONNECTIONS: '5000' });
  execFileSync('prlimit', ['--pid', String(agent.proc.pid), '--nofile=64:64']);
  const idle = [];
  try {
    for (let i = 0; i < 80; i++) {
      const connection = await openWaiting(i % 2 ? `GET /api/fs/home HTTP/1.1\r\n${HOST}\r\n\r\n` : '');
      // A kept-alive connection waits from its reply on, and that reply is made on another
      // thread: the next connection opens only once it has come, so each waits in turn.
      if (i % 2) await answered(connection);
      idle.push(connection);
    }
    const replies = [];
    const started = Date.now();
    for (let i = 0; i < 5; i++) replies.push((await studioRequest(3000)).status);
    assert.deepEqual(replies, [200, 200, 200, 200, 200]);
    t.diagnostic(`5 requests in ${Date.now() - started} ms beside 80 idle connections and 64 descriptors`);
    // The oldest went first: the newest are still open.
    const ended = await Promise.all(idle.map((c) => Promise.race([c.closed.then(() => 1), new Promise((r) => setTimeout(() => r(0), 200))])));
    assert.ok(ended.slice(-5).every((e) => !e), `ended: ${ended.join('')}`);
    assert.ok(ended[0] && ended[1], `ended: ${ended.join('')}`);
  } finally {
    for (const c of idle) c.socket.destroy();
  }
});

// The bridge's limits: heads and bodies that do not come in time are let go, other
// accounts' idle connections cannot keep the studio's prompt out, a streamed answer
// the bridge would hold beyond 16 MiB ends with a clear error, and a taken loopback
// address of its port ends the bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { BIN, startBridge, studioPrompt } from './bridge.mjs';
import { startUpstream, streamed } from './upstream-stand-in.mjs';
import { exchange, framingCases, sendUntilAnswered } from '../attack/wire.mjs';

// Opens a connection, sends `text` and reports when the bridge closes it (ms since open).
function openWaiting(text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(3001, '127.0.0.1');
    const opened = Date.now();
    const closed = new Promise((done) => socket.on('close', () => done(Date.now() - opened)));
    socket.on('error', () => {});
    socket.on('data', () => {});
    socket.once('connect', () => {
      if (text) socket.write(text);
      resolve({ socket, closed });
    });
    socket.once('error', reject);
  });
}

describe('connection limits', { timeout: 90000 }, () => {
  let upstream;
  let bridge;
  before(async () => {
    upstream = await startUpstream({ port: 11503 });
    bridge = await startBridge({
      VANTREL_LLM_URL: 'http://127.0.0.1:11503', VANTREL_LLM_MODEL: 'm',
      QUORVEN_HEAD_TIMEOUT_MS: '1000', QUORVEN_IDLE_TIMEOUT_MS: '1000',
    });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });

  test('a head or a body that stops coming ends its connection in time', async () => {
    const cases = [
      ['silent', ''],
      ['half a head', 'POST /api/v1/prompt HTTP/1.1\r\nHost: localhost:3001\r\n'],
      ['a body that stops', 'POST /api/v1/prompt HTTP/1.1\r\nHost: localhost:3001\r\nContent-Length: 100\r\n\r\n{"pro'],
    ];
    const waiting = await Promise.all(cases.map(([, text]) => openWaiting(text)));
    for (const [i, [label]] of cases.entries()) {
      const ms = await Promise.race([waiting[i].closed, new Promise((r) => setTimeout(() => r('still open at 5 s'), 5000))]);
      assert.ok(ms >= 900 && ms <= 2600, `${label}: closed after ${ms} ms`);
    }
  });

  test('a streamed answer beyond 16 MiB ends with a clear error, and the bridge stays small', async () => {
    const before = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${bridge.pid}/status`, 'utf8'))[1]);
    upstream.queue(streamed(Array.from({ length: 300 }, () => 'a'.repeat(64 * 1024))));
    const reply = await studioPrompt('gpt', 'a long one', { timeoutMs: 10000 });
    const peak = Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${bridge.pid}/status`, 'utf8'))[1]);
    assert.equal(reply.status, 502);
    assert.match(reply.json.error.message, /longer than 16 MiB/);
    assert.ok(peak - before < 40 * 1024, `the bridge grew by ${peak - before} kB`);
  });
  test('chunk lines and trailers are bounded and transfer codings must end in chunked: 400, and nothing more is read', async (t) => {
    for (const [label, bytes, status] of framingCases('GET /health HTTP/1.1\r\nHost: localhost:3001\r\n')) {
      const { data } = await exchange([bytes], { port: 3001 });
      const statuses = [...data.toString('latin1').matchAll(/^HTTP\/1\.1 (\d{3}) /gm)].map((m) => Number(m[1]));
      assert.deepEqual(statuses, [status], label);
    }
    // A chunk line that never ends, before the prompt's ticket is looked at: refused, never gathered.
    const peak = () => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${bridge.pid}/status`, 'utf8'))[1]);
    const before = peak();
    const { text, sent } = await sendUntilAnswered('POST /api/v1/prompt HTTP/1.1\r\nHost: localhost:3001\r\n' +
      'Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5;x=', 64 << 20, { port: 3001 });
    t.diagnostic(`${sent >> 20} MiB sent before the answer; peak resident ${before} kB → ${peak()} kB`);
    assert.match(text, /^HTTP\/1\.1 400 /);
    assert.ok(peak() - before < 8 * 1024, `the bridge grew by ${peak() - before} kB`);
  });

  test('400 half-sent heads from another account do not keep the studio\'s prompt out', async () => {
    // A small descriptor limit, so that the crowd alone would use them all.
    execFileSync('prlimit', ['--pid', String(bridge.pid), '--nofile=256:256']);
    const crowd = `
      const net = require('node:net');
      const held = [];
      let open = 0;
      for (let i = 0; i < 400; i++) {
        const s = net.connect(3001, '127.0.0.1', () => { s.write('GET /health HTTP/1.1\\r\\nHost: local'); if (++open === 400) console.log('open'); });
        s.on('error', () => {});
        held.push(s);
      }
      setTimeout(() => process.exit(0), 20000);`;
    const stranger = spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, '-e', crowd],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('the other account\'s 400 connections did not open within 10 s')), 10000);
        stranger.stdout.once('data', () => { clearTimeout(timer); resolve(); });
      });
      upstream.queue(streamed(['still ', 'here']));
      const reply = await studioPrompt('gpt', 'hola', { timeoutMs: 5000 });
      assert.equal(reply.status, 200);
      assert.equal(reply.json.result, 'still here');
    } finally {
      stranger.kill('SIGKILL');
    }
  });
});

test('the bridge ends with status 1 when either loopback address of its port is taken', { timeout: 30000 }, async () => {
  for (const host of ['::1', '127.0.0.1']) {
    const stranger = net.createServer();
    await new Promise((resolve, reject) => stranger.once('error', reject).listen(3001, host, resolve));
    try {
      const proc = spawn(BIN, [], { env: { PATH: process.env.PATH }, stdio: ['ignore', 'pipe', 'pipe'] });
      let err = '';
      proc.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
      // 'close', not 'exit': the process can be gone before its last output is read.
      const code = await Promise.race([new Promise((resolve) => proc.on('close', resolve)),
        new Promise((resolve) => setTimeout(() => { proc.kill('SIGKILL'); resolve('still running at 5 s'); }, 5000))]);
      assert.equal(code, 1, `${host}: ${err}`);
      assert.match(err, /3001/, host);
    } finally {
      await new Promise((resolve) => stranger.close(resolve));
    }
  }
});

// Commands against clients and conditions that try to keep them running or the
// agent busy: a client that stops reading without closing, output far larger than
// memory should hold, an agent killed while commands run.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, readlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, tempDir, processAlive, waitFor, post } from '../http/agent.mjs';
import { procStatus, threadsSettle } from './wire.mjs';

let agent;
let project;
after(() => agent?.stop());

async function restart(env = {}) {
  await agent?.stop();
  project = tempDir('vantrel-commands-');
  agent = await startAgent({ args: [project], env });
}

// Sends a request on a connection that then reads nothing more (and never closes it
// itself): the kernel's buffers fill and every write of the agent's blocks. A request
// without a body is a GET.
function neverReading(path, body) {
  const socket = net.connect(8080, '127.0.0.1');
  socket.on('error', () => {});
  socket.on('connect', () => {
    socket.write(body === undefined ? `GET ${path} HTTP/1.1\r\nHost: localhost:8080\r\n\r\n`
      : `POST ${path} HTTP/1.1\r\nHost: localhost:8080\r\nContent-Type: application/json\r\n` +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
    socket.pause();
  });
  return { socket };
}

// Whether the agent holds the server side of the client's connection: by the kernel's
// table of TCP sockets and the agent's descriptors, not by counting them, since a
// probe connection the agent has not yet closed would make a count wrong.
function agentHolds(client) {
  if (!client.localPort) return false;
  const local = `0100007F:${(8080).toString(16).toUpperCase().padStart(4, '0')}`;
  const remote = `0100007F:${client.localPort.toString(16).toUpperCase().padStart(4, '0')}`;
  const row = readFileSync('/proc/net/tcp', 'utf8').split('\n').map((line) => line.trim().split(/\s+/))
    .find((fields) => fields[1] === local && fields[2] === remote);
  if (!row || row[9] === '0') return false;
  return readdirSync(`/proc/${agent.proc.pid}/fd`).some((fd) => {
    try { return readlinkSync(`/proc/${agent.proc.pid}/fd/${fd}`) === `socket:[${row[9]}]`; } catch { return false; }
  });
}

const pidsOf = (...files) => files.map((f) => Number(readFileSync(join(project, f), 'utf8')));
// A command that prints without end from a child, so the pipe and the socket fill.
const FLOOD = 'echo $$ > shell.pid; yes flooding-the-client & echo $! > child.pid; wait';

test('a streamed command whose client stops reading: the time limit still ends it; a stalled write ends the reply', { timeout: 60000 }, async (t) => {
  const cases = [
    // The limit is 2 s; the write deadline (the idle limit) is far away.
    { label: 'time limit', env: {}, body: { command: FLOOD, timeout_s: 2 }, endsWithin: 8000, connectionEnds: false },
    // No limit: the write that makes no progress for the idle limit gives up, and the command goes with its client.
    { label: 'write deadline', env: { QUORVEN_IDLE_TIMEOUT_MS: '1500' }, body: { command: FLOOD }, endsWithin: 10000, connectionEnds: true },
  ];
  for (const c of cases) {
    await t.test(c.label, async () => {
      await restart(c.env);
      const threads = procStatus(agent.proc.pid, 'Threads');
      const started = Date.now();
      const client = neverReading('/api/exec/stream', JSON.stringify(c.body));
      try {
        await waitFor(() => existsSync(join(project, 'child.pid')), 'the command to start');
        const pids = pidsOf('shell.pid', 'child.pid');
        await waitFor(() => !pids.some(processAlive), 'the command and its child to end', c.endsWithin);
        assert.ok(Date.now() - started >= 1000, 'not ended before its time');
        // The connection's thread is gone: the agent let go of the client.
        if (c.connectionEnds) await threadsSettle(agent.proc.pid, threads);
      } finally {
        client.socket.destroy();
      }
    });
  }
});

test('a reply held in memory whose client stops reading: the client is let go after the idle limit', { timeout: 60000 }, async () => {
  await restart({ QUORVEN_IDLE_TIMEOUT_MS: '1500' });
  // 6 MB of output is sent from memory, far more than the sockets' buffers hold.
  const client = neverReading('/api/exec/run', JSON.stringify({ command: "head -c 6000000 /dev/zero | tr '\\0' a" }));
  try {
    await waitFor(() => agentHolds(client.socket), 'the connection to be taken');
    const started = Date.now();
    await waitFor(() => !agentHolds(client.socket), 'the stalled connection to be let go', 10000);
    assert.ok(Date.now() - started >= 1000, 'not let go before the idle limit');
  } finally {
    client.socket.destroy();
  }
});

test('a client that stops reading a file or a command\'s output holds no thread of the pool once its socket is full, and is let go after the idle limit', { timeout: 60000 }, async (t) => {
  const cases = [
    // The file's reply waits for its client without a thread: the pool's one thread serves at once.
    { label: 'a 64 MB file', path: '/api/fs/read?path=big.bin', servedWithin: 2500 },
    // The command holds the thread while it runs; it ends with its client, and the thread serves.
    { label: 'a streamed command', path: '/api/exec/stream', body: JSON.stringify({ command: FLOOD }), servedAfter: 2000 },
  ];
  for (const c of cases) {
    await t.test(c.label, async () => {
      await restart({ VANTREL_POOL_THREADS: '1', QUORVEN_IDLE_TIMEOUT_MS: '3000' });
      // Sparse: no disk is written, and far more than the sockets' buffers hold.
      writeFileSync(join(project, 'big.bin'), '');
      truncateSync(join(project, 'big.bin'), 64 << 20);
      const started = Date.now();
      const client = neverReading(c.path, c.body);
      try {
        await waitFor(() => agentHolds(client.socket), 'the connection to be taken');
        await new Promise((r) => setTimeout(r, 500));  // its socket fills meanwhile
        const other = await post('/api/exec/run', { command: 'echo served' });
        const servedAt = Date.now() - started;
        assert.equal(JSON.parse(other.text).output, 'served\n');
        if (c.servedWithin) assert.ok(servedAt < c.servedWithin, `another request served after ${servedAt} ms`);
        if (c.servedAfter) assert.ok(servedAt >= c.servedAfter, `served after ${servedAt} ms, before the client was let go`);
        await waitFor(() => !agentHolds(client.socket), 'the stalled client to be let go', 10000);
        assert.ok(Date.now() - started >= 2500, 'not let go before the idle limit');
      } finally {
        client.socket.destroy();
      }
    });
  }
});

// Reads a reply's body without keeping it: its length, its start and its end.
async function measureReply(path, body) {
  const reply = await fetch('http://localhost:8080' + path, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    signal: AbortSignal.timeout(60000),
  });
  let length = 0;
  let head = Buffer.alloc(0);
  let tail = Buffer.alloc(0);
  for await (const chunk of reply.body) {
    length += chunk.length;
    if (head.length < 64) head = Buffer.concat([head, chunk]).subarray(0, 64);
    tail = Buffer.concat([tail, chunk]).subarray(-64);
  }
  return { status: reply.status, length, head: head.toString('latin1'), tail: tail.toString('latin1') };
}

const SANITIZED = (process.env.VANTREL_EXTRA_ENV ?? '').includes('ASAN_OPTIONS');

test('/api/exec/run of a command printing 200 MB: the agent stays small, the reply comes whole', { timeout: 120000, skip: SANITIZED && 'memory figures of a sanitized build mean nothing' }, async () => {
  await restart();
  const before = procStatus(agent.proc.pid, 'VmHWM');
  const reply = await measureReply('/api/exec/run', { command: "head -c 200000000 /dev/zero | tr '\\0' a" });
  const grown = procStatus(agent.proc.pid, 'VmHWM') - before;
  assert.equal(reply.status, 200);
  assert.equal(reply.length, '{"output":""}\n'.length + 200000000);
  assert.equal(reply.head, '{"output":"' + 'a'.repeat(53));
  assert.equal(reply.tail, 'a'.repeat(61) + '"}\n');
  assert.ok(grown < 64 * 1024, `the agent grew by ${grown} kB`);
});

test('a reply too large to hold is byte for byte the one held in memory', { timeout: 60000 }, async () => {
  await restart();
  // Characters of every kind of escape, some several bytes long, cut by the pipe and the
  // file wherever they fall; a byte that is not UTF-8 and one character cut at the very end.
  const unit = "a<&\\\\\"\\001\\303\\261\\342\\200\\250\\377\\360\\237\\230\\200z";
  const command = (times) => `i=0; while [ $i -lt ${times} ]; do printf '${unit}${unit}${unit}${unit}'; i=$((i+1)); done; printf '\\342\\200'; exit 3`;
  const small = await post('/api/exec/run', { command: command(1) });
  const inner = small.text.slice('{"output":"'.length, small.text.indexOf('\ufffd\ufffd\\nError'));
  assert.ok(inner.length > 40, small.text);
  // Well beyond what is held in memory (8 MiB) in bytes of output.
  const times = 200000;
  const large = await fetch('http://localhost:8080/api/exec/run', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ command: command(times) }),
    signal: AbortSignal.timeout(60000),
  });
  const text = await large.text();
  assert.equal(large.status, 200);
  assert.equal(text, '{"output":"' + inner.repeat(times) + '\ufffd\ufffd\\nError: exit status 3"}\n');
});

test('a killed agent takes its running commands with it, children included', { timeout: 30000 }, async () => {
  await restart();
  const command = 'echo $$ > shell.pid; sleep 60 & echo $! > child.pid; sleep 60 > /dev/null & echo $! > quiet.pid; wait';
  const client = neverReading('/api/exec/stream', JSON.stringify({ command }));
  try {
    await waitFor(() => existsSync(join(project, 'quiet.pid')), 'the command to start');
    const pids = pidsOf('shell.pid', 'child.pid', 'quiet.pid');
    agent.proc.kill('SIGKILL');
    await waitFor(() => !pids.some(processAlive), 'the command and its children to end with the agent');
  } finally {
    client.socket.destroy();
  }
});

// Mounting is only done inside a mount namespace of the suite's own (tests/attack/run.sh).
const OWN_MOUNTS = process.env.VANTREL_PRIVATE_MOUNTS === '1';

test('a command on a full disk answers the real cause', { timeout: 30000, skip: !OWN_MOUNTS && 'needs tests/attack/run.sh (a private mount namespace)' }, async () => {
  const disk = tempDir('vantrel-full-');
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', disk]);
  try {
    try {
      writeFileSync(join(disk, 'filler'), Buffer.alloc(1 << 20));
    } catch (error) {
      assert.equal(error.code, 'ENOSPC');
    }
    await agent?.stop();
    agent = await startAgent({ args: [disk] });
    const reply = await post('/api/exec/run', { command: 'echo hello' });
    assert.equal(reply.status, 200);
    assert.equal(JSON.parse(reply.text).output, `\nError: write ${disk}/quorven_exec.sh: No space left on device`);
    assert.deepEqual(readdirSync(disk), ['filler']);
  } finally {
    await agent?.stop();
    agent = undefined;
    execFileSync('umount', [disk]);
  }
});

test("control sequences in a command reach the agent's console escaped", { timeout: 30000 }, async () => {
  await restart();
  const command = 'echo "\x1b]0;owned\x07\x1b[2J\rhidden"';
  assert.equal((await post('/api/exec/run', { command })).status, 200);
  const shown = agent.stdout();
  assert.ok(shown.includes('\\e]0;owned\\x07\\e[2J\\rhidden'), shown);
  assert.ok(!/[\x00-\x08\x0b-\x1f\x7f]/.test(shown), 'a raw control character reached the console');
});

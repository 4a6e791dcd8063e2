// The terminal socket: a shell on a pseudo-terminal in the project root, its output
// as binary messages, resizes, found again by its id after the page went (with what
// it printed meanwhile), bounded in number, and the gate on the upgrade.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync } from 'node:fs';
import { processAlive, startAgent, tempDir, waitFor, WINDOWS } from './agent.mjs';
import { openSocket } from './web_socket.mjs';

let agent;
let project;
const token = { 'X-Vantrel-Token': 'term-token' };
// The pseudo-console opens under Wine, but its cmd ends at once.
const UNDER_WINE = 'under Wine the pseudo-console\'s cmd ends at once';

before(async () => {
  project = tempDir('vantrel-terminal-');
  agent = await startAgent({ args: [project], env: { VANTREL_TOKEN: 'term-token', VANTREL_TERMINAL_KEEP_MS: '1000', SHELL: '/bin/sh' } });
});
after(() => agent.stop());

// Reads binary output until `pattern` shows in it.
async function outputUntil(peer, pattern, limitMs = 10000) {
  let seen = '';
  const deadline = Date.now() + limitMs;
  while (!pattern.test(seen)) {
    const frame = await peer.next(Math.max(1, deadline - Date.now()));
    if (!frame) throw new Error('closed; output so far: ' + JSON.stringify(seen));
    if (frame.opcode === 2) seen += frame.data.toString('utf8');
  }
  return seen;
}

async function ready(peer) {
  for (;;) {
    const frame = await peer.next();
    if (frame.opcode === 1) return JSON.parse(frame.data.toString('utf8'));
  }
}

const input = (peer, data) => peer.send(JSON.stringify({ type: 'input', data }));

test('the gate refuses another site and a missing token before the handshake', { skip: WINDOWS && UNDER_WINE }, async () => {
  assert.equal((await openSocket('/api/terminal/socket', { ...token, Origin: 'http://evil.example' })).status, 403);
  assert.equal((await openSocket('/api/terminal/socket', {})).status, 401);
});

test('a shell in the project root: typed input runs, its output comes back, resizes reach it', { skip: WINDOWS && UNDER_WINE }, async () => {
  const { status, peer } = await openSocket('/api/terminal/socket?cols=100&rows=30', token);
  assert.equal(status, 101);
  const hello = await ready(peer);
  assert.equal(hello.type, 'ready');
  assert.match(hello.id, /^[0-9a-f]{32}$/);
  input(peer, 'pwd; stty size\r');
  const out = await outputUntil(peer, /30 100/);
  assert.ok(out.includes(realpathSync(project)), out);
  peer.send(JSON.stringify({ type: 'resize', cols: 120, rows: 40 }));
  input(peer, 'stty size\r');
  await outputUntil(peer, /40 120/);
  // The agent's token never reaches the shell's environment.
  input(peer, 'echo "token=[$VANTREL_TOKEN]"\r');
  await outputUntil(peer, /token=\[\]/);
  input(peer, 'exit\r');
  for (;;) {
    const frame = await peer.next();
    if (frame === null) assert.fail('closed without an exit message');
    if (frame.opcode === 1) {
      assert.deepEqual(JSON.parse(frame.data.toString('utf8')), { type: 'exit', exit: 'exit status 0' });
      break;
    }
  }
  peer.socket.destroy();
});

test('a page that goes finds its shell again by id with what it printed meanwhile; after the keep time it is gone', { skip: WINDOWS && UNDER_WINE }, async () => {
  const first = (await openSocket('/api/terminal/socket', token)).peer;
  const { id } = await ready(first);
  input(first, 'sleep 0.3; echo "while away $((6*7))"\r');
  first.socket.destroy();
  await new Promise((resolve) => setTimeout(resolve, 600));
  const again = (await openSocket('/api/terminal/socket?id=' + id, token)).peer;
  await outputUntil(again, /while away 42/);
  again.socket.destroy();
  // Past the keep time (1 s here) and the next look for shells left alone (each
  // 0.5 s), the shell is ended and its id forgotten.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const late = (await openSocket('/api/terminal/socket?id=' + id, token)).peer;
  assert.deepEqual(await ready(late), { type: 'gone' });
  late.socket.destroy();
});

test('no more than 8 shells at once', { skip: WINDOWS && UNDER_WINE }, async () => {
  const peers = [];
  for (let i = 0; i < 8; i++) {
    const { peer } = await openSocket('/api/terminal/socket', token);
    assert.equal((await ready(peer)).type, 'ready', 'shell ' + i);
    peers.push(peer);
  }
  const { peer } = await openSocket('/api/terminal/socket', token);
  const refused = await ready(peer);
  assert.equal(refused.type, 'refused');
  assert.match(refused.reason, /at most 8/);
  peer.socket.destroy();
  // Each ended by its user, so the next test has the room again.
  for (const each of peers) input(each, 'exit\r');
  for (const each of peers) {
    for (let frame = await each.next(); frame; frame = await each.next()) {
      if (frame.opcode === 1 && JSON.parse(frame.data.toString('utf8')).type === 'exit') break;
    }
    each.socket.destroy();
  }
});

test('the shells end with the agent', { skip: WINDOWS && UNDER_WINE }, async () => {
  const { peer } = await openSocket('/api/terminal/socket', token);
  await ready(peer);
  input(peer, 'echo "pid=$$"\r');
  const pid = Number(/pid=(\d+)/.exec(await outputUntil(peer, /pid=\d+/))[1]);
  assert.ok(processAlive(pid));
  await agent.stop();
  await waitFor(() => !processAlive(pid), 'the shell to end with the agent');
  agent = await startAgent({ args: [project], env: { VANTREL_TOKEN: 'term-token' } });
});

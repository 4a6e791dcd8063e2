// The status socket, through the port: the gate on its upgrade request, its messages,
// its bound on a message's size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync } from 'node:fs';
import { startAgent, tempDir } from './agent.mjs';
import { openSocket } from './web_socket.mjs';

let agent;
let project;
before(async () => {
  project = tempDir('vantrel-socket-');
  agent = await startAgent({ args: [project], env: { VANTREL_TOKEN: 'socket-token', VANTREL_SOCKET_MESSAGE_MAX: '1000' } });
});
after(() => agent.stop());

const token = { 'X-Vantrel-Token': 'socket-token' };

test('the gate applies to the upgrade request before the handshake', async () => {
  for (const [label, headers, status] of [
    ['another host', { ...token, Host: 'evil.example:8080' }, 403],
    ['another site', { ...token, Origin: 'http://evil.example' }, 403],
    ['no token', {}, 401],
    ['a wrong token', { 'X-Vantrel-Token': 'wrong' }, 401],
    ['a wrong token as a subprotocol', { 'Sec-WebSocket-Protocol': 'vantrel, vantrel-token.wrong' }, 401],
  ]) {
    const { status: got, text } = await openSocket('/api/status/socket', headers);
    assert.equal(got, status, `${label}: ${text}`);
  }
});

test('a browser offers the token as a subprotocol: the handshake names the plain one', async () => {
  const { status, text, peer } = await openSocket('/api/status/socket', { 'Sec-WebSocket-Protocol': 'vantrel, vantrel-token.socket-token' });
  assert.equal(status, 101, text);
  assert.match(text, /\r\nSec-WebSocket-Protocol: vantrel(\r\n|$)/i);
  assert.ok(JSON.parse(await peer.text()).root);
  peer.socket.destroy();
});

test('a plain GET of a WebSocket route is answered 426', async () => {
  const response = await fetch('http://localhost:8080/api/status/socket', { headers: token, signal: AbortSignal.timeout(10000) });
  assert.equal(response.status, 426);
  assert.equal(response.headers.get('upgrade'), 'websocket');
});

test('the status socket sends the state when it opens and for every message; a message too large closes it', async () => {
  const { status, peer } = await openSocket('/api/status/socket', token);
  assert.equal(status, 101);
  const root = realpathSync(project);
  assert.equal(JSON.parse(await peer.text()).root, root);
  peer.send('again');
  assert.equal(JSON.parse(await peer.text()).root, root);
  peer.send('x'.repeat(2000));
  const close = await peer.next();
  assert.equal(close?.opcode, 8, 'a close frame');
  assert.equal(close.data.readUInt16BE(0), 1009, 'message too big');
  await peer.closed;
});

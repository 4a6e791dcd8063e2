// The request rules every route shares: who may call, cross-origin headers,
// method check, body decoding, the two reply forms.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, tempDir } from './agent.mjs';

const CORS = {
  'access-control-allow-origin': 'http://localhost:8080',
  'access-control-allow-methods': 'POST, GET, OPTIONS, PUT, DELETE',
  'access-control-allow-headers': 'Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization',
};

let agent;
let project;
before(async () => {
  project = tempDir('vantrel-rules-');
  writeFileSync(join(project, 'a<b>&c.txt'), 'x');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

function assertCors(reply) {
  for (const [name, value] of Object.entries(CORS)) assert.equal(reply.headers[name], value, name);
}

function assertPlainError(reply, status, text) {
  assert.equal(reply.status, status);
  assert.equal(reply.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(reply.headers['x-content-type-options'], 'nosniff');
  if (text !== undefined) assert.equal(reply.text, text + '\n');
}

test('method check on POST-only routes, with the cross-origin headers kept', async () => {
  for (const route of ['/api/fs/write', '/api/fs/chdir', '/api/fs/mkdir', '/api/exec/run']) {
    for (const method of ['GET', 'OPTIONS', 'post', 'PUT', 'DELETE']) {
      const reply = await rawRequest(method, route);
      assertPlainError(reply, 405, 'Method not allowed');
      assertCors(reply);
    }
  }
});

test('bodies that do not decode are refused with 400 and nothing happens', async () => {
  const routes = { '/api/fs/write': 'path', '/api/fs/chdir': 'path', '/api/fs/mkdir': 'path', '/api/exec/run': 'command' };
  for (const [route, field] of Object.entries(routes)) {
    const bodies = ['', '   ', '{', 'not json', '[1]', '"text"', `{"${field}":5}`, `{"${field}":{"a":1}}`, `{"${field}":["x"]}`];
    for (const body of bodies) {
      const reply = await rawRequest('POST', route, { body, headers: { 'Content-Type': 'application/json' } });
      assertPlainError(reply, 400);
      assertCors(reply);
      assert.ok(reply.text.length > 1, `${route} ${body}: message expected`);
    }
  }
  assert.ok(!existsSync(join(project, 'quorven_exec.sh')));
});

test('request records: first value only, keys in any case, unknown keys ignored', async () => {
  const reply = await rawRequest('POST', '/api/fs/write', {
    body: '{"PATH":"rec.txt","Content":"one","other":[1,{"x":2}]} {"path":"second.txt"}',
  });
  assert.equal(reply.status, 200);
  assert.equal(reply.text, '{"status":"success"}\n');
  assert.ok(existsSync(join(project, 'rec.txt')));
  assert.ok(!existsSync(join(project, 'second.txt')));
});

test('JSON replies are compact, HTML-safe and end with one line break', async () => {
  const reply = await rawRequest('GET', '/api/fs/tree');
  assert.equal(reply.status, 200);
  assert.equal(reply.headers['content-type'], 'text/plain; charset=utf-8');
  assert.ok(reply.text.includes('"a\\u003cb\\u003e\\u0026c.txt"'), reply.text);
  assert.ok(reply.text.endsWith(']\n') && !reply.text.endsWith('\n\n'));
  assertCors(reply);
});

test('senders: other sites are refused with 403 and no cross-origin headers', async () => {
  const refused = [
    { label: 'another origin', headers: { Origin: 'http://evil.example' } },
    { label: 'null origin', headers: { Origin: 'null' } },
    { label: 'lookalike origin', headers: { Origin: 'http://localhost:8080.evil.example' } },
    { label: 'loopback number origin', headers: { Origin: 'http://127.0.0.1:8080' } },
    { label: 'cross-site fetch metadata', headers: { 'Sec-Fetch-Site': 'cross-site' } },
    { label: 'foreign host name (DNS rebinding)', headers: { Host: 'evil.example:8080' } },
    { label: 'host with trailing dot', headers: { Host: 'localhost.:8080' } },
    { label: 'another loopback address', headers: { Host: '127.0.0.2:8080' } },
    { label: 'no host', headers: { Host: undefined } },
    { label: 'two hosts', headers: { Host: ['localhost:8080', 'evil.example'] } },
  ];
  for (const c of refused) {
    const reply = await rawRequest('POST', '/api/exec/run', {
      headers: { 'Content-Type': 'text/plain', ...c.headers },
      body: '{"command":"echo ran > ran.txt"}',
    });
    assert.equal(reply.status, 403, c.label);
    assert.equal(reply.headers['access-control-allow-origin'], undefined, c.label);
  }
  assert.ok(!existsSync(join(project, 'ran.txt')), 'a refused command must not run');
});

test('senders: the studio itself passes', async () => {
  const allowed = [
    { label: 'no Origin', headers: {} },
    { label: 'own origin', headers: { Origin: 'http://localhost:8080' } },
    { label: 'same-origin fetch metadata', headers: { 'Sec-Fetch-Site': 'same-origin', Origin: 'http://localhost:8080' } },
    { label: 'loopback host', headers: { Host: '127.0.0.1:8080' } },
    { label: 'IPv6 loopback host', headers: { Host: '[::1]:8080' } },
  ];
  for (const c of allowed) {
    const reply = await rawRequest('GET', '/api/fs/home', { headers: c.headers });
    assert.equal(reply.status, 200, c.label);
  }
});

test('the static files and the agent card skip the Origin check but not the Host check', async () => {
  for (const path of ['/', '/.well-known/agent-card.json']) {
    assert.equal((await rawRequest('GET', path, { headers: { Origin: 'http://evil.example' } })).status, 200, path);
    assert.equal((await rawRequest('GET', path, { headers: { Host: 'evil.example' } })).status, 403, path);
  }
});

test('an allowed origin set by the environment replaces the default', async () => {
  await agent.stop();
  agent = await startAgent({ args: [project], env: { QUORVEN_ALLOWED_ORIGIN: 'http://127.0.0.1:8080' } });
  const own = await rawRequest('GET', '/api/fs/home', { headers: { Origin: 'http://127.0.0.1:8080' } });
  assert.equal(own.status, 200);
  assert.equal(own.headers['access-control-allow-origin'], 'http://127.0.0.1:8080');
  const old = await rawRequest('GET', '/api/fs/home', { headers: { Origin: 'http://localhost:8080' } });
  assert.equal(old.status, 403);
});

// Every setting has a VANTREL_ name beside the older QUORVEN_ one; the VANTREL_ one wins.
test('settings by either name, the VANTREL_ name winning when both are set', async () => {
  const other = 'http://127.0.0.1:8080';
  const cases = [
    { env: { VANTREL_ALLOWED_ORIGIN: other }, allowed: other },
    { env: { VANTREL_ALLOWED_ORIGIN: other, QUORVEN_ALLOWED_ORIGIN: 'http://localhost:8080' }, allowed: other },
    { env: { VANTREL_ALLOWED_ORIGIN: '', QUORVEN_ALLOWED_ORIGIN: other }, allowed: other },
  ];
  for (const { env, allowed } of cases) {
    await agent.stop();
    agent = await startAgent({ args: [project], env });
    const reply = await rawRequest('GET', '/api/fs/home', { headers: { Origin: allowed } });
    assert.equal(reply.status, 200, JSON.stringify(env));
    assert.equal(reply.headers['access-control-allow-origin'], allowed, JSON.stringify(env));
  }
  await agent.stop();
  agent = await startAgent({ args: [project], env: { VANTREL_TOKEN: 'new-secret', QUORVEN_TOKEN: 'old-secret', VANTREL_MAX_BODY: '10' } });
  const token = async (value) => (await rawRequest('GET', '/api/fs/home', { headers: { 'X-Vantrel-Token': value } })).status;
  assert.equal(await token('new-secret'), 200);
  assert.equal(await token('old-secret'), 401);
  const large = await rawRequest('POST', '/api/fs/chdir', {
    headers: { 'X-Vantrel-Token': 'new-secret', 'Content-Type': 'application/json' }, body: JSON.stringify({ path: project }),
  });
  assert.equal(large.status, 413);
});

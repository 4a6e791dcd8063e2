// The request rules as the agent's settings change them. The rules themselves (who may
// call, cross-origin headers, method check, body decoding, the reply forms) are tested
// in process, against the real table and gate: tests/unit/agent_gate_posix_test.cpp.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startAgent, rawRequest, tempDir } from './agent.mjs';

let agent;
let project;
before(async () => {
  project = tempDir('vantrel-rules-');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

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

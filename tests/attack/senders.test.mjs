// Other web pages and other host names: every refusal is a 403 that does nothing,
// on every route that acts, and the agent keeps serving the studio.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, tempDir } from '../http/agent.mjs';

let agent;
let project;
let elsewhere;
before(async () => {
  project = tempDir('vantrel-senders-');
  elsewhere = tempDir('vantrel-elsewhere-');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const badHosts = [
  'evil.example', 'evil.example:8080', 'localhost.:8080', '127.0.0.2:8080', '127.1:8080', '0.0.0.0:8080',
  'localhost', 'localhost:80', 'localhost:80800', 'localhost:08080', 'localhost:8080:8080', 'localhost:8080.evil.example',
  'user@localhost:8080', 'localhost:8080 evil', '[::1]', '[::2]:8080', '[::ffff:127.0.0.1]:8080', '', ' ',
  'localhost%3A8080', 'x'.repeat(8000),
];
const badOrigins = [
  'http://evil.example', 'null', 'http://localhost:8080.evil.example', 'http://localhost:80800', 'http://localhost:808',
  'https://localhost:8080', 'http://localhost', 'http://localhost:8080/', 'http://localhost.:8080', 'http://evil.localhost:8080',
  'http://127.0.0.1:8080', 'http://[::1]:8080', 'file://', '', 'HTTP://LOCALHOST:8080 ',
];

// Requests that would act if they were let through; `done()` tells whether they did.
function actions() {
  return [
    { route: '/api/exec/run', body: JSON.stringify({ command: 'echo ran > ran.txt' }), done: () => existsSync(join(project, 'ran.txt')) },
    { route: '/api/fs/write', body: JSON.stringify({ path: 'written.txt', content: 'x' }), done: () => existsSync(join(project, 'written.txt')) },
    { route: '/api/fs/mkdir', body: JSON.stringify({ path: join(project, 'made') }), done: () => existsSync(join(project, 'made')) },
    { route: '/api/fs/chdir', body: JSON.stringify({ path: elsewhere }), done: () => false },
  ];
}

async function rootIsUnchanged() {
  const home = await rawRequest('GET', '/api/fs/home');
  assert.equal(home.status, 200);
  assert.equal(JSON.parse(home.text).current, project);
}

async function assertRefusedEverywhere(label, headers) {
  for (const action of actions()) {
    // A cross-site "simple" request: text/plain needs no preflight in a browser.
    const reply = await rawRequest('POST', action.route, { headers: { 'Content-Type': 'text/plain', ...headers }, body: action.body });
    assert.equal(reply.status, 403, `${label}: POST ${action.route}`);
    assert.equal(reply.headers['access-control-allow-origin'], undefined, label);
    assert.ok(!action.done(), `${label}: ${action.route} must not act`);
  }
  for (const route of ['/api/fs/tree', '/api/fs/read?path=x', '/api/fs/home', '/api/fs/browse']) {
    const reply = await rawRequest('GET', route, { headers });
    assert.equal(reply.status, 403, `${label}: GET ${route}`);
  }
}

test('host names other than the agent\'s own are refused on every route', async () => {
  for (const host of badHosts) {
    await assertRefusedEverywhere(`Host ${JSON.stringify(host.slice(0, 40))}`, { Host: host });
    for (const path of ['/', '/index.html', '/.well-known/agent-card.json']) {
      assert.equal((await rawRequest('GET', path, { headers: { Host: host } })).status, 403, `static ${path} for ${host.slice(0, 40)}`);
    }
  }
  await assertRefusedEverywhere('no Host', { Host: undefined });
  await assertRefusedEverywhere('two Hosts', { Host: ['localhost:8080', 'evil.example'] });
  await assertRefusedEverywhere('the same Host twice', { Host: ['localhost:8080', 'localhost:8080'] });
  await rootIsUnchanged();
});

test('origins other than the allowed one are refused on every API route', async () => {
  for (const origin of badOrigins) await assertRefusedEverywhere(`Origin ${JSON.stringify(origin)}`, { Origin: origin });
  await assertRefusedEverywhere('two Origins', { Origin: ['http://localhost:8080', 'http://evil.example'] });
  await rootIsUnchanged();
});

test('cross-site fetch metadata is refused even without an Origin', async () => {
  await assertRefusedEverywhere('Sec-Fetch-Site cross-site', { 'Sec-Fetch-Site': 'cross-site' });
  await assertRefusedEverywhere('cross-site with another Origin', { 'Sec-Fetch-Site': 'cross-site', Origin: 'http://evil.example' });
  await rootIsUnchanged();
});

test('after all the refusals the studio is still served and nothing was left behind', async () => {
  assert.equal(agent.proc.exitCode, null);
  const run = await rawRequest('POST', '/api/exec/run', {
    headers: { Origin: 'http://localhost:8080', 'Sec-Fetch-Site': 'same-origin', 'Content-Type': 'application/json' },
    body: JSON.stringify({ command: 'echo ok' }),
  });
  assert.equal(run.status, 200);
  assert.equal(JSON.parse(run.text).output, 'ok\n');
  assert.deepEqual(readdirSync(project), []);
  assert.deepEqual(readdirSync(elsewhere), []);
});

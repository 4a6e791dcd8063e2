// The studio's conversations kept by the agent: saved as data per project in the
// user's settings folder (private files), listed newest first, read back, renamed and
// deleted; kept across a restart; a hostile id never names a file outside the store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, rmSync, statSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, rawRequest, tempDir, WINDOWS } from './agent.mjs';

const BODY_MAX = 4096;
let agent;
let project;
let home;

const start = () => startAgent({ args: [project], home, env: { VANTREL_CONVERSATION_MAX_BODY: String(BODY_MAX) } });
const storeDir = () => WINDOWS
  ? join(agent.homeDir, 'AppData', 'Local', 'vantrel', 'conversations')
  : join(home, '.config', 'vantrel', 'conversations');
const list = async () => {
  const reply = await call('/api/conversations/list');
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text).conversations;
};
const conversation = (id, extra = {}) => ({
  id, title: 'Primera línea de ' + id, model: 'modelo-x', created: 1000,
  messages: [{ role: 'user', text: '<img src=x onerror=alert(1)> hola' }, { role: 'assistant', text: '```\nno\n```' }],
  ...extra,
});

before(async () => {
  project = tempDir('vantrel-conversations-');
  home = tempDir('vantrel-conversations-home-');
  agent = await start();
});
after(async () => {
  await agent.stop();
  rmSync(home, { recursive: true, force: true });
});

test('conversations are saved, listed newest first, read back as they were sent, renamed and deleted', async () => {
  assert.deepEqual(await list(), []);
  for (const id of ['c-one', 'c_two']) {
    const saved = await post('/api/conversations/save', conversation(id));
    assert.equal(saved.status, 200, saved.text);
  }
  assert.deepEqual((await list()).map((item) => [item.id, item.title, item.model, item.messages]),
    [['c_two', 'Primera línea de c_two', 'modelo-x', 2], ['c-one', 'Primera línea de c-one', 'modelo-x', 2]]);

  const read = await call('/api/conversations/read?id=c-one');
  assert.equal(read.status, 200, read.text);
  assert.deepEqual(JSON.parse(read.text).record, conversation('c-one'));

  assert.equal((await post('/api/conversations/rename', { id: 'c-one', title: 'Otro nombre' })).status, 200);
  const renamed = (await list()).find((item) => item.id === 'c-one');
  assert.equal(renamed.title, 'Otro nombre');
  assert.equal(renamed.created, 1000, 'a rename keeps the first date');

  assert.equal((await post('/api/conversations/delete', { id: 'c_two' })).status, 200);
  assert.deepEqual((await list()).map((item) => item.id), ['c-one']);
  assert.equal((await call('/api/conversations/read?id=c_two')).status, 404);
  assert.equal((await post('/api/conversations/delete', { id: 'c_two' })).status, 404);
  assert.equal((await post('/api/conversations/rename', { id: 'nadie', title: 'x' })).status, 404);
});

test('a save for a project the agent has left is refused, not kept under the other', async () => {
  const stale = await post('/api/conversations/save', conversation('stale', { root: project + '-otro' }));
  assert.equal(stale.status, 409, stale.text);
  assert.equal((await post('/api/conversations/save', conversation('fresh', { root: project }))).status, 200);
  assert.deepEqual((await list()).filter((item) => ['stale', 'fresh'].includes(item.id)).map((item) => item.id), ['fresh']);
});

test('the store is private to the user and outlives the agent', async () => {
  await post('/api/conversations/save', conversation('kept-1'));
  if (!WINDOWS) {
    const projects = readdirSync(storeDir());
    assert.equal(projects.length, 1, 'one folder per project, named by a hash of its root');
    assert.match(projects[0], /^[0-9a-f]{32}$/);
    const folder = join(storeDir(), projects[0]);
    assert.equal(statSync(folder).mode & 0o777, 0o700);
    for (const name of readdirSync(folder)) assert.equal(statSync(join(folder, name)).mode & 0o777, 0o600, name);
  }
  await agent.stop();
  agent = await start();
  assert.ok((await list()).some((item) => item.id === 'kept-1'));
  const read = await call('/api/conversations/read?id=kept-1');
  assert.deepEqual(JSON.parse(read.text).record.messages, conversation('kept-1').messages);
});

test('hostile ids and bodies are refused before anything is written', async () => {
  const cases = [
    ['save', conversation('../escape')],
    ['save', conversation('a/b')],
    ['save', conversation('..\\win')],
    ['save', conversation('')],
    ['save', conversation('x'.repeat(65))],
    ['save', { id: 'ok', messages: 'no es una lista' }],
    ['save', { id: 'ok', title: 7, messages: [] }],
    ['save', { id: 'ok', title: 'x'.repeat(501), messages: [] }],
    ['save', '[1, 2]'],
    ['save', '{"id": "ok", "messages": ['],
    ['rename', { id: '../index', title: 'x' }],
    ['rename', { id: 'kept-1' }],
    ['delete', { id: '..' }],
  ];
  for (const [route, body] of cases) {
    const reply = await post('/api/conversations/' + route, body);
    assert.equal(reply.status, 400, `${route} ${JSON.stringify(body).slice(0, 60)}: ${reply.text}`);
  }
  for (const id of ['../../x', '%2e%2e', '']) {
    assert.equal((await call('/api/conversations/read?id=' + id)).status, 400, id);
  }
  assert.equal(existsSync(join(storeDir(), '..', 'escape.json')), false);
  assert.ok(!(await list()).some((item) => item.id === 'ok'));
});

test('each route takes only its method, only the studio pages, and a body within its own limit', async () => {
  assert.equal((await call('/api/conversations/save')).status, 405);
  assert.equal((await post('/api/conversations/list', {})).status, 405);
  assert.equal((await call('/api/conversations/list', { headers: { Origin: 'http://evil.example' } })).status, 403);
  // Announced beyond the route's limit: refused on the head, the body never read.
  const announced = await rawRequest('POST', '/api/conversations/save', {
    headers: { 'Content-Type': 'application/json', 'Content-Length': String(BODY_MAX + 1) },
  });
  assert.equal(announced.status, 413);
  const sent = await post('/api/conversations/save', conversation('big', { messages: [{ role: 'user', text: 'x'.repeat(BODY_MAX) }] }));
  assert.equal(sent.status, 413);
  // Another route keeps the program's own limit.
  const other = await post('/api/fs/write', { path: 'big.txt', content: 'x'.repeat(BODY_MAX * 2) });
  assert.equal(other.status, 200, other.text);
});

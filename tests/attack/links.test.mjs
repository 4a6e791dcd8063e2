// A project is a boundary, links included: a cloned repository holding links to `/`,
// to a folder outside or to its own `.env` reaches nothing outside through the
// preview or the tree's actions, and files that never end (/proc) are read within bounds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, readlinkSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, tempDir } from '../http/agent.mjs';

let agent;
let project;
let outside;

before(async () => {
  project = tempDir('vantrel-links-');
  outside = tempDir('vantrel-links-outside-');
  writeFileSync(join(project, 'index.html'), '<!doctype html><p>hola</p>');
  writeFileSync(join(project, '.env'), 'SECRET=1\n');
  mkdirSync(join(project, '.git'));
  writeFileSync(join(project, '.git', 'config'), '[core]\n');
  mkdirSync(join(project, 'src'));
  writeFileSync(join(project, 'src', 'a.js'), 'a');
  writeFileSync(join(outside, 'secret.txt'), 'secret');
  mkdirSync(join(outside, 'folder'));
  writeFileSync(join(outside, 'folder', 'keep.txt'), 'keep');
  symlinkSync('/', join(project, 'sys'));
  symlinkSync(outside, join(project, 'out'));
  symlinkSync(join(project, '.env'), join(project, 'visible-env'));
  symlinkSync('.git', join(project, 'visible-git'));
  symlinkSync(join(outside, 'secret.txt'), join(project, 'secret-link.txt'));
  symlinkSync(join(outside, 'folder'), join(project, 'folder-link'));
  symlinkSync('src/a.js', join(project, 'alias.js'));
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const previewBase = async () => JSON.parse((await call('/api/preview-base')).text).base;

test('the preview serves only regular files whose real place is inside the project', async () => {
  const base = await previewBase();
  for (const [path, status] of [
    ['index.html', 200],
    ['alias.js', 200],  // a link that stays inside
    ['sys/etc/passwd', 404],
    ['sys/proc/self/environ', 404],
    ['sys/proc/self/pagemap', 404],
    ['out/secret.txt', 404],
    ['secret-link.txt', 404],
    ['visible-env', 404],
    ['visible-git/config', 404],
    ['.env', 404],
    ['src', 404],
    ['sys', 404],
  ]) {
    const reply = await call(base + path.split('/').map(encodeURIComponent).join('/'));
    assert.equal(reply.status, status, `${path}: ${reply.text.slice(0, 200)}`);
  }
  const own = await call(base + 'index.html');
  assert.notEqual(own.headers.get('access-control-allow-origin'), '*');
  const policy = own.headers.get('content-security-policy');
  assert.match(policy, /connect-src 'self'/);
  assert.match(policy, /form-action 'self'/);
  assert.doesNotMatch(policy, /\*/);
});

test('the preview\'s key is the project\'s: a new root has a new one', async () => {
  const before = await previewBase();
  const other = tempDir('vantrel-links-other-');
  writeFileSync(join(other, 'index.html'), 'other');
  assert.equal((await post('/api/fs/chdir', { path: other })).status, 200);
  try {
    const after = await previewBase();
    assert.notEqual(after, before);
    assert.equal((await call(before + 'index.html')).status, 404);
    assert.equal((await call(after + 'index.html')).text, 'other');
  } finally {
    assert.equal((await post('/api/fs/chdir', { path: project })).status, 200);
  }
});

test('rename, delete and remove act only inside the project, by where the path leads', async () => {
  const cases = [
    ['/api/fs/rename', { from: 'out/secret.txt', to: 'stolen.txt' }],   // an outside file moved in
    ['/api/fs/rename', { from: 'src/a.js', to: 'out/planted.js' }],     // a file planted outside
    ['/api/fs/rename', { from: 'sys/etc/hostname', to: 'h' }],
    ['/api/fs/delete', { path: 'out/folder' }],                         // an outside folder, whole
    ['/api/fs/delete', { path: 'folder-link/keep.txt' }],
    ['/api/fs/remove', { path: 'out/secret.txt' }],
    ['/api/fs/remove', { path: `../${outside.split('/').pop()}/secret.txt` }],
  ];
  for (const [route, body] of cases) {
    const reply = await post(route, body);
    assert.equal(reply.status, 403, `${route} ${JSON.stringify(body)}: ${reply.status} ${reply.text}`);
  }
  assert.equal(readFileSync(join(outside, 'secret.txt'), 'utf8'), 'secret');
  assert.equal(readFileSync(join(outside, 'folder', 'keep.txt'), 'utf8'), 'keep');
  assert.ok(!existsSync(join(outside, 'planted.js')));
  assert.ok(!existsSync(join(project, 'stolen.txt')));
  assert.equal(readFileSync(join(project, 'src', 'a.js'), 'utf8'), 'a');
});

test('a link itself can be renamed or deleted, never what it leads to', async () => {
  assert.equal((await post('/api/fs/rename', { from: 'secret-link.txt', to: 'renamed-link.txt' })).status, 200);
  assert.equal(readlinkSync(join(project, 'renamed-link.txt')), join(outside, 'secret.txt'));
  assert.equal((await post('/api/fs/delete', { path: 'renamed-link.txt' })).status, 200);
  assert.equal((await post('/api/fs/delete', { path: 'folder-link' })).status, 200);
  assert.ok(!existsSync(join(project, 'folder-link')) && !existsSync(join(project, 'renamed-link.txt')));
  assert.equal(readFileSync(join(outside, 'secret.txt'), 'utf8'), 'secret');
  assert.equal(readFileSync(join(outside, 'folder', 'keep.txt'), 'utf8'), 'keep');
  assert.ok(lstatSync(join(project, 'out')).isSymbolicLink());
});

test('files that claim no size and never end are read within bounds', { timeout: 60000 }, async () => {
  // The read route reads through links (its paths are the root's by their text), but
  // never past its bound.
  const read = await call('/api/fs/read?path=sys/proc/self/pagemap');
  assert.equal(read.status, 500, read.text.slice(0, 200));
  assert.match(read.text, /longer than/);
  // A search from /proc/self meets such files at every turn; it skips them.
  assert.equal((await post('/api/fs/chdir', { path: '/proc/self' })).status, 200);
  try {
    const search = await call('/api/fs/search?query=vantrel-not-there');
    assert.equal(search.status, 200, search.text.slice(0, 200));
  } finally {
    assert.equal((await post('/api/fs/chdir', { path: project })).status, 200);
  }
  const memory = await call('/api/fs/home');
  assert.equal(memory.status, 200);
});

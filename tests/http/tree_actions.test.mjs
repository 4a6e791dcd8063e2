// The tree's rename and delete routes: inside the project only, a rename never
// replaces anything, a delete takes a whole folder but never follows a link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, lstatSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, tempDir, WINDOWS } from './agent.mjs';

let agent;
let project;
let outside;

before(async () => {
  project = tempDir('vantrel-tree-actions-');
  outside = tempDir('vantrel-tree-outside-');
  mkdirSync(join(project, 'src', 'deep'), { recursive: true });
  writeFileSync(join(project, 'src', 'a.js'), 'a');
  writeFileSync(join(project, 'src', 'b.js'), 'b');
  writeFileSync(join(project, 'src', 'deep', 'c.js'), 'c');
  writeFileSync(join(outside, 'keep.txt'), 'keep');
  if (!WINDOWS) symlinkSync(outside, join(project, 'src', 'deep', 'link-out'));
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

test('rename moves a file or folder, never over an existing name', async () => {
  const cases = [
    [{ from: 'src/a.js', to: 'src/b.js' }, 409],          // a file there
    [{ from: 'src/a.js', to: 'src/deep' }, 409],          // a folder there
    [{ from: 'src/missing.js', to: 'src/new.js' }, 404],
    [{ from: 'src/a.js', to: '../escaped.js' }, 403],
    [{ from: '../x', to: 'src/x' }, 403],
    [{ from: 'src', to: '' }, 403],
    [{ from: 'src/a.js' }, 403],
  ];
  for (const [body, status] of cases) {
    const reply = await post('/api/fs/rename', body);
    assert.equal(reply.status, status, `${JSON.stringify(body)}: ${reply.text}`);
  }
  assert.equal(readFileSync(join(project, 'src', 'b.js'), 'utf8'), 'b');
  assert.equal(readFileSync(join(project, 'src', 'a.js'), 'utf8'), 'a');

  assert.equal((await post('/api/fs/rename', { from: 'src/a.js', to: 'src/renamed.js' })).status, 200);
  assert.equal(readFileSync(join(project, 'src', 'renamed.js'), 'utf8'), 'a');
  assert.ok(!existsSync(join(project, 'src', 'a.js')));
  assert.equal((await post('/api/fs/rename', { from: 'src/deep', to: 'src/deeper' })).status, 200);
  assert.equal(readFileSync(join(project, 'src', 'deeper', 'c.js'), 'utf8'), 'c');
});

test('delete takes a file or a whole folder, a link but never what it leads to, and nothing outside', async () => {
  for (const [body, status] of [[{ path: '' }, 403], [{ path: '.' }, 403], [{ path: '..' }, 403], [{ path: 'src/none' }, 404]]) {
    const reply = await post('/api/fs/delete', body);
    assert.equal(reply.status, status, `${JSON.stringify(body)}: ${reply.text}`);
  }
  assert.equal((await post('/api/fs/delete', { path: 'src/b.js' })).status, 200);
  assert.ok(!existsSync(join(project, 'src', 'b.js')));
  assert.equal((await post('/api/fs/delete', { path: 'src/deeper' })).status, 200);
  assert.ok(!existsSync(join(project, 'src', 'deeper')));
  // The link inside went with its folder; what it led to is still there.
  assert.equal(readFileSync(join(outside, 'keep.txt'), 'utf8'), 'keep');
  assert.ok(lstatSync(join(project, 'src')).isDirectory());
});

test('through a link out of the project nothing is moved, planted or deleted', async () => {
  const elsewhere = tempDir('vantrel-tree-elsewhere-');
  writeFileSync(join(elsewhere, 'theirs.txt'), 'theirs');
  symlinkSync(elsewhere, join(project, 'away'));
  writeFileSync(join(project, 'mine.txt'), 'mine');
  for (const [route, body] of [
    ['/api/fs/rename', { from: 'away/theirs.txt', to: 'taken.txt' }],
    ['/api/fs/rename', { from: 'mine.txt', to: 'away/planted.txt' }],
    ['/api/fs/delete', { path: 'away/theirs.txt' }],
    ['/api/fs/remove', { path: 'away/theirs.txt' }],
  ]) {
    const reply = await post(route, body);
    assert.equal(reply.status, 403, `${route} ${JSON.stringify(body)}: ${reply.text}`);
  }
  assert.equal(readFileSync(join(elsewhere, 'theirs.txt'), 'utf8'), 'theirs');
  assert.ok(!existsSync(join(elsewhere, 'planted.txt')) && !existsSync(join(project, 'taken.txt')));
});

test('both keep the studio gate: another site, or a GET, is refused', async () => {
  const reply = await post('/api/fs/delete', { path: 'src' }, { Origin: 'http://evil.example' });
  assert.equal(reply.status, 403);
  assert.equal((await call('/api/fs/rename')).status, 405);
  assert.ok(existsSync(join(project, 'src')));
});

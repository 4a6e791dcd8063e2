// Paths as the user's system spells them: names beyond ASCII on every route, and on
// Windows drive letters and backslashes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, tempDir, WINDOWS } from './agent.mjs';

let agent;
let project;

before(async () => {
  project = tempDir('vantrel-paths-');
  mkdirSync(join(project, 'Música'));
  writeFileSync(join(project, 'Música', '日本語.txt'), 'hola');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

// Under Wine the machine's "/" is drive Z:, so a test folder has a Windows spelling too.
const windowsSpelling = (path) => `Z:${path.replaceAll('/', '\\')}`;

test('names beyond ASCII travel as UTF-8 through every file route', async () => {
  const tree = JSON.parse((await call('/api/fs/tree')).text);
  assert.deepEqual(tree.map((n) => [n.name, n.path]), [['Música', 'Música']]);
  assert.deepEqual(tree[0].children.map((n) => [n.name, n.path]), [['日本語.txt', 'Música/日本語.txt']]);

  const read = await call(`/api/fs/read?path=${encodeURIComponent('Música/日本語.txt')}`);
  assert.equal(read.text, 'hola');

  const written = await post('/api/fs/write', { path: 'Música/canción ñ.txt', content: 'sí' });
  assert.equal(written.status, 200, written.text);
  assert.equal(readFileSync(join(project, 'Música', 'canción ñ.txt'), 'utf8'), 'sí');

  const folder = join(project, 'Música');
  const browse = JSON.parse((await call(`/api/fs/browse?path=${encodeURIComponent(folder)}`)).text);
  assert.equal(browse.current, folder);
  assert.deepEqual(browse.entries.map((e) => [e.name, e.path]), [
    ['canción ñ.txt', `${folder}/canción ñ.txt`],
    ['日本語.txt', `${folder}/日本語.txt`],
  ]);

  const made = join(project, 'Música', 'Ñandú', '子');
  const mkdir = await post('/api/fs/mkdir', { path: made });
  assert.equal(mkdir.text, JSON.stringify({ path: made, status: 'ok' }) + '\n');
  assert.ok(statSync(made).isDirectory());
  assert.ok(agent.stdout().includes(`📁 Created directory: ${made}\n`));

  const chdir = await post('/api/fs/chdir', { path: folder });
  assert.equal(chdir.status, 200, chdir.text);
  try {
    assert.equal(JSON.parse((await call('/api/fs/home')).text).current, folder);
    assert.equal((await call(`/api/fs/read?path=${encodeURIComponent('日本語.txt')}`)).text, 'hola');
    assert.ok(agent.stdout().includes(`📂 Changed project root to: ${folder}\n`));
  } finally {
    await post('/api/fs/chdir', { path: project });
  }
});

test('a folder argument beyond ASCII is the root as typed', async () => {
  // Letters outside any ANSI code page: only the wide command line keeps them.
  const folder = join(project, 'Música', '子');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, '日本語.txt'), 'hola');
  await agent.stop();
  agent = await startAgent({ args: [folder] });
  assert.equal(JSON.parse((await call('/api/fs/home')).text).current, folder);
  assert.ok(agent.stdout().startsWith(`🦊 TALVOR Vantrel starting in: ${folder}\n`));
  assert.equal((await call(`/api/fs/read?path=${encodeURIComponent('日本語.txt')}`)).text, 'hola');
  await agent.stop();
  agent = await startAgent({ args: [project] });
});

test('a drive root is its own parent', { skip: !WINDOWS && 'Windows drives' }, async () => {
  for (const drive of ['C:\\', 'C:/']) {
    const reply = JSON.parse((await call(`/api/fs/browse?path=${encodeURIComponent(drive)}`)).text);
    assert.equal(reply.current, drive);
    assert.equal(reply.parent, 'C:/');
    assert.ok(reply.entries.some((e) => e.path === 'C:/users' && e.is_dir), JSON.stringify(reply.entries));
  }
});

test('backslashes stay in what is echoed, "/" in what is built', { skip: !WINDOWS && 'Windows separators' }, async () => {
  const folder = windowsSpelling(project);
  const browse = JSON.parse((await call(`/api/fs/browse?path=${encodeURIComponent(folder)}`)).text);
  assert.equal(browse.current, folder);
  assert.equal(browse.parent, `Z:${project.slice(0, project.lastIndexOf('/'))}`);
  assert.deepEqual(browse.entries.map((e) => e.path), [`Z:${project}/Música`]);

  assert.equal((await post('/api/fs/chdir', { path: folder })).status, 200);
  try {
    assert.equal(JSON.parse((await call('/api/fs/home')).text).current, folder);
    // Both separators work in a path under the root.
    for (const path of ['Música\\日本語.txt', 'Música/日本語.txt']) {
      assert.equal((await call(`/api/fs/read?path=${encodeURIComponent(path)}`)).text, 'hola', path);
    }
    const missing = await call('/api/fs/read?path=a/b.txt');
    assert.ok(missing.text.startsWith(`open ${folder}\\a\\b.txt: `), missing.text);
  } finally {
    await post('/api/fs/chdir', { path: project });
  }
});

// Hostile path inputs on the file routes: a clear error or the right file, never a
// crash, and never a file other than the one named.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, call, post, tempDir } from '../http/agent.mjs';

let agent;
let project;
before(async () => {
  const parent = tempDir('vantrel-paths-');
  project = join(parent, 'project');
  mkdirSync(project);
  writeFileSync(join(parent, 'outside.txt'), 'outside');
  writeFileSync(join(project, 'a.txt'), 'a');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const read = (path) => call(`/api/fs/read?path=${encodeURIComponent(path)}`);
const write = (path, content = 'new') => post('/api/fs/write', { path, content });
const listing = () => readdirSync(project).sort();

test('".." and absolute paths resolve by the join rules', async () => {
  // ".." removes the segment before it, so it can name the root's neighbours.
  assert.equal((await read('../outside.txt')).text, 'outside');
  assert.equal((await read('sub/../../outside.txt')).text, 'outside');
  // An absolute path is still taken under the root.
  const absolute = await read('/etc/hostname');
  assert.equal(absolute.status, 500);
  assert.ok(absolute.text.startsWith(`open ${project}/etc/hostname: `), absolute.text);
  assert.equal((await read('./a.txt')).text, 'a');
  assert.equal((await read('//a.txt')).text, 'a');
});

test('a NUL byte in a path is an error, never a shorter name', async () => {
  const before = listing();
  for (const path of ['a.txt\0.png', 'a.txt\0', '\0', 'new.txt\0evil']) {
    const w = await write(path, 'overwritten');
    assert.equal(w.status, 500, JSON.stringify(path));
    const r = await read(path);
    assert.equal(r.status, 500, JSON.stringify(path));
  }
  assert.equal(readFileSync(join(project, 'a.txt'), 'utf8'), 'a');
  assert.deepEqual(listing(), before);
  for (const route of ['/api/fs/chdir', '/api/fs/mkdir']) {
    const reply = await post(route, { path: `${project}\0/nul-made` });
    assert.notEqual(reply.status, 200, route);
  }
  assert.equal(JSON.parse((await call('/api/fs/home')).text).current, project);
  assert.equal((await call(`/api/fs/browse?path=${encodeURIComponent(`${project}\0/x`)}`)).status, 500);
  assert.deepEqual(listing(), before);
});

test('very long names: the system\'s refusal, or the file when the system allows it', async () => {
  // The longest name a POSIX file system takes is 255 bytes; the write must manage it.
  const longest = 'n'.repeat(255);
  assert.equal((await write(longest, 'long')).status, 200);
  assert.equal((await read(longest)).text, 'long');
  assert.equal((await write(longest, 'again')).status, 200);
  assert.equal(readFileSync(join(project, longest), 'utf8'), 'again');
  const tooLong = await write('n'.repeat(256));
  assert.equal(tooLong.status, 500);
  assert.match(tooLong.text, /File name too long/);
  const deep = 'd/'.repeat(3000) + 'x';
  assert.equal((await write(deep)).status, 500);
  assert.equal((await read(deep)).status, 500);
  // Beyond the header limit the request line itself is refused.
  assert.ok([400, 500].includes((await read('x'.repeat(100000))).status));
  assert.ok(!listing().some((name) => name.startsWith('.')), 'no temporary file left');
});

test('names with line breaks and other odd bytes are the files they name', async () => {
  const names = ['line\nbreak.txt', 'cr\r.txt', 'tab\t.txt', 'quote".txt', 'back\\slash.txt', '%41.txt', '+plus.txt', ' lead.txt', 'é.txt', '<b>.txt'];
  for (const name of names) {
    assert.equal((await write(name, name)).status, 200, JSON.stringify(name));
    assert.equal(readFileSync(join(project, name), 'utf8'), name);
    assert.equal((await read(name)).text, name);
  }
  const tree = JSON.parse((await call('/api/fs/tree')).text);
  for (const name of names) assert.ok(tree.some((node) => node.name === name && node.path === name), JSON.stringify(name));
});

test('query strings that do not decode', async () => {
  for (const query of ['path=%zz', 'path=%', 'path=%0', 'path=a%2', '%zz=a.txt', 'path', 'path=&path=a.txt', '&&&']) {
    const reply = await rawRequest('GET', `/api/fs/read?${query}`);
    assert.ok([200, 400, 500].includes(reply.status), `${query}: ${reply.status}`);
  }
  assert.equal((await rawRequest('GET', '/api/fs/read?path=%zz&path=a.txt')).text, 'a');
  assert.equal(agent.proc.exitCode, null);
});

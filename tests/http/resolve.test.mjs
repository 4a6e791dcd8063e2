// Where a path leads: links and ".." resolved as far as the path exists, and
// whether that place is inside the project root.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir, WINDOWS } from './agent.mjs';

let agent;
let project;
let outside;

before(async () => {
  project = tempDir('vantrel-resolve-');
  outside = tempDir('vantrel-resolve-outside-');
  mkdirSync(join(project, 'src'));
  writeFileSync(join(project, 'src', 'a.js'), 'a');
  writeFileSync(join(project, '.env'), 'SECRET=1');
  writeFileSync(join(outside, 'secret.txt'), 'secret');
  symlinkSync('/', join(project, 'sys'));
  symlinkSync(outside, join(project, 'out'));
  symlinkSync(join(project, '.env'), join(project, 'visible-env'));
  symlinkSync('src/a.js', join(project, 'alias.js'));
  symlinkSync(join(outside, 'not-yet.txt'), join(project, 'dangling'));
  // A link whose ".." the system takes where it leads, not by its text.
  mkdirSync(join(outside, 'deep'));
  symlinkSync(join(outside, 'deep'), join(project, 'src', 'hop'));
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

async function resolve(path) {
  const reply = await call(`/api/fs/resolve?path=${encodeURIComponent(path)}`);
  assert.equal(reply.status, 200, `${path}: ${reply.text}`);
  return JSON.parse(reply.text);
}

test('a path is judged by where it leads', { skip: WINDOWS && 'POSIX links' }, async () => {
  const cases = [
    // path, resolved, inside, exists, link
    ['src/a.js', join(project, 'src/a.js'), true, true, false],
    ['.', project, true, true, false],
    ['alias.js', join(project, 'src/a.js'), true, true, true],
    ['visible-env', join(project, '.env'), true, true, true],
    ['sys/etc/passwd', '/etc/passwd', false, true, false],
    ['sys', '/', false, true, true],
    ['out/secret.txt', join(outside, 'secret.txt'), false, true, false],
    ['out/new/file.txt', join(outside, 'new/file.txt'), false, false, false],
    ['dangling', join(outside, 'not-yet.txt'), false, false, true],
    // A relative path is joined to the root and cleaned by its text, as every file
    // route takes it; an absolute one is the system's to walk, ".." after the link.
    ['src/hop/../b.js', join(project, 'src/b.js'), true, false, false],
    [`${project}/src/hop/../secret.txt`, join(outside, 'secret.txt'), false, true, false],
    ['src/new/../b.js', join(project, 'src/b.js'), true, false, false],
    [`../${project.split('/').pop()}-none`, `${project}-none`, false, false, false],
    ['src/../../' + project.split('/').pop() + '/src', join(project, 'src'), true, true, false],
    [join(project, 'src/a.js'), join(project, 'src/a.js'), true, true, false],
    [join(project, 'out'), outside, false, true, true],
    ['/etc/hostname', '/etc/hostname', false, true, false],
  ];
  for (const [path, resolved, inside, exists, link] of cases) {
    assert.deepEqual(await resolve(path), { path, resolved, inside, exists, link }, path);
  }
});

test('a loop of links leads nowhere and is not inside by its text', { skip: WINDOWS && 'POSIX links' }, async () => {
  symlinkSync('loop-b', join(project, 'loop-a'));
  symlinkSync('loop-a', join(project, 'loop-b'));
  const reply = await resolve('loop-a');
  assert.equal(reply.exists, false);
  assert.equal(reply.link, true);
});

test('a missing path is refused; the route keeps the studio gate', async () => {
  for (const query of ['', '?path=']) {
    const reply = await call(`/api/fs/resolve${query}`);
    assert.equal(reply.status, 400);
    assert.equal(reply.text, 'missing path\n');
  }
  assert.equal((await call('/api/fs/resolve?path=src', { headers: { Origin: 'http://evil.example' } })).status, 403);
});

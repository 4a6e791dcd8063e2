// The project search route: literal text across the project's files, what it leaves
// out, its limits, and which folders it may search.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir, WINDOWS } from './agent.mjs';

let agent;
let project;
let outside;

before(async () => {
  project = tempDir('vantrel-search-');
  outside = tempDir('vantrel-search-outside-');
  const put = (path, content) => {
    mkdirSync(join(project, path, '..'), { recursive: true });
    writeFileSync(join(project, path), content);
  };
  put('src/app.js', 'const a = 1;\nlet needle = 2; // needle twice on one line\n\r\nneedle\r\n');
  put('src/deep/b.txt', 'no match here\nA needle (a.b*c) literal\n');
  put('README.md', 'Needle with a capital N is not found\n');
  put('.git/config', 'needle in git\n');
  put('node_modules/pkg/index.js', 'needle in a dependency\n');
  put('lib/node_modules/x.js', 'needle in a nested dependency\n');
  put('.hidden-file.txt', 'needle in a hidden file\n');
  put('blob.bin', Buffer.concat([Buffer.from('needle'), Buffer.from([0, 1, 2])]));
  put('late-nul.txt', `${'x'.repeat(9000)}\u0000\nneedle after the binary probe\n`);
  put('big.log', `needle\n${'y'.repeat(4 * 1024 * 1024)}`);
  put('long.txt', `${'é'.repeat(300)}needle${'z'.repeat(500)}\n`);
  put('many.txt', 'needle\n'.repeat(600));
  writeFileSync(join(outside, 'secret.txt'), 'needle outside\n');
  if (!WINDOWS) {
    symlinkSync(join(outside, 'secret.txt'), join(project, 'link-out.txt'));
    symlinkSync(outside, join(project, 'link-dir'));
  }
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const search = async (params) => {
  const reply = await call(`/api/fs/search?${new URLSearchParams(params)}`);
  return { status: reply.status, text: reply.text, json: reply.status === 200 ? JSON.parse(reply.text) : null };
};

test('finds literal text line by line, with paths from the root, leaving out what is no project text', async () => {
  const { status, json } = await search({ query: 'needle', path: 'src' });
  assert.equal(status, 200);
  assert.deepEqual(json, {
    matches: [
      { path: 'src/app.js', line: 2, text: 'let needle = 2; // needle twice on one line' },
      { path: 'src/app.js', line: 4, text: 'needle' },
      { path: 'src/deep/b.txt', line: 2, text: 'A needle (a.b*c) literal' },
    ],
    truncated: false,
    filesSearched: 2,
  });
  // Regex characters are plain text.
  assert.deepEqual((await search({ query: '(a.b*c)' })).json.matches.map((m) => m.path), ['src/deep/b.txt']);

  const whole = (await search({ query: 'needle' })).json;
  assert.equal(whole.truncated, true);
  assert.equal(whole.matches.length, 500);
  const files = [...new Set(whole.matches.map((m) => m.path))];
  // Hidden files are searched; .git, node_modules at any depth, binaries, files over
  // 4 MiB and links are not.
  assert.deepEqual(files, ['.hidden-file.txt', 'late-nul.txt', 'long.txt', 'many.txt']);
  assert.equal(whole.matches.find((m) => m.path === 'late-nul.txt').line, 2);
  // A long line is cut at 400 bytes, never inside a character.
  const long = whole.matches.find((m) => m.path === 'long.txt').text;
  assert.equal(long, 'é'.repeat(200));
});

test('a case-sensitive query; nothing found is an empty list', async () => {
  assert.deepEqual((await search({ query: 'Needle' })).json.matches.map((m) => m.path), ['README.md']);
  const none = (await search({ query: 'absent text' })).json;
  assert.deepEqual(none.matches, []);
  assert.equal(none.truncated, false);
  assert.ok(none.filesSearched > 5, JSON.stringify(none));
});

test('refuses a missing or overlong query and folders outside the project', async () => {
  const cases = [
    [{}, 400, 'missing query'],
    [{ query: '' }, 400, 'missing query'],
    [{ query: 'x'.repeat(1001) }, 400, 'longer than 1000'],
    [{ query: 'needle', path: '..' }, 403, 'outside the project'],
    [{ query: 'needle', path: 'src/../..' }, 403, 'outside the project'],
    [{ query: 'needle', path: outside }, 403, 'outside the project'],
    [{ query: 'needle', path: 'missing' }, 404, 'no such folder'],
    [{ query: 'needle', path: 'README.md' }, 404, 'no such folder'],
  ];
  if (!WINDOWS) cases.push([{ query: 'needle', path: 'link-dir' }, 403, 'a link']);
  for (const [params, status, text] of cases) {
    const reply = await search(params);
    assert.equal(reply.status, status, `${JSON.stringify(params).slice(0, 80)}: ${reply.text}`);
    assert.match(reply.text, new RegExp(text.replace(/[()]/g, '\\$&')));
  }
  assert.equal((await search({ query: 'x'.repeat(1000) })).status, 200);
  // An absolute folder under the root is searched, paths still from the root.
  const inside = await search({ query: 'needle', path: join(project, 'src', 'deep') });
  assert.deepEqual(inside.json.matches.map((m) => m.path), ['src/deep/b.txt']);
});

test('keeps the studio gate: another site is refused', async () => {
  const reply = await call('/api/fs/search?query=needle', { headers: { Origin: 'http://evil.example' } });
  assert.equal(reply.status, 403);
});

test('GET and HEAD only: any other method is 405', async () => {
  for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS']) {
    assert.equal((await call('/api/fs/search?query=needle', { method })).status, 405, method);
  }
  assert.equal((await call('/api/fs/search?query=needle', { method: 'HEAD' })).status, 200);
});

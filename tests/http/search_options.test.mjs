// The search route's options: letter case, whole words, regular expressions and the
// include and exclude patterns; each one's effect on which lines are found.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir } from './agent.mjs';

let agent;

before(async () => {
  const project = tempDir('vantrel-search-options-');
  const put = (path, content) => {
    mkdirSync(join(project, path, '..'), { recursive: true });
    writeFileSync(join(project, path), content);
  };
  put('src/a.py', 'total = count\nCOUNT = 3\naccount = 1\n');
  put('src/b.js', 'let count_2 = count;\n');
  put('dist/c.js', 'count\n');
  put('docs/n.md', `count ${'x'.repeat(5000)}\n`);
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const found = async (params) => {
  const reply = await call('/api/fs/search?' + new URLSearchParams(params));
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text).matches.map((m) => `${m.path}:${m.line}`);
};

test('case, whole word, regular expression, include and exclude each narrow or widen the search', async () => {
  const cases = [
    [{ query: 'count' }, ['dist/c.js:1', 'docs/n.md:1', 'src/a.py:1', 'src/a.py:3', 'src/b.js:1']],
    [{ query: 'count', case: '0' }, ['dist/c.js:1', 'docs/n.md:1', 'src/a.py:1', 'src/a.py:2', 'src/a.py:3', 'src/b.js:1']],
    [{ query: 'count', word: '1' }, ['dist/c.js:1', 'docs/n.md:1', 'src/a.py:1', 'src/b.js:1']],
    [{ query: 'COUNT', word: '1', case: '0', include: '*.py' }, ['src/a.py:1', 'src/a.py:2']],
    [{ query: '^[a-z]+ = \\d$', regex: '1' }, ['src/a.py:3']],
    [{ query: 'count_\\d', regex: '1', word: '1' }, ['src/b.js:1']],
    // A line past the regular expression's bound is not tried.
    [{ query: 'count x+', regex: '1' }, []],
    [{ query: 'count', exclude: 'dist, docs' }, ['src/a.py:1', 'src/a.py:3', 'src/b.js:1']],
    [{ query: 'count', include: 'src/**/*.js' }, ['src/b.js:1']],
  ];
  for (const [params, want] of cases) assert.deepEqual(await found(params), want, JSON.stringify(params));
  const bad = await call('/api/fs/search?' + new URLSearchParams({ query: '(unclosed', regex: '1' }));
  assert.equal(bad.status, 400);
  assert.match(bad.text, /regular expression/);
  const long = await call('/api/fs/search?' + new URLSearchParams({ query: 'count', include: 'x'.repeat(1001) }));
  assert.equal(long.status, 400);
});

// Quick open's matching over the sidebar's row batches: which files match, in
// which order, and that folders never do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchEntries, matchFiles } from '../../public/studio/quick-open-match.js';
import { RowBatchMaker, TreeRows } from '../../public/studio/tree-rows.js';

// Paths ending in "/" are folders. Batches of `size` rows, so matches cross batches.
function rowsOf(paths, size = 3) {
  const rows = new TreeRows();
  const maker = new RowBatchMaker();
  for (const path of paths) {
    const isDir = path.endsWith('/');
    const clean = isDir ? path.slice(0, -1) : path;
    maker.add(clean.split('/').at(-1), clean, isDir, clean.split('/').length - 1);
    if (maker.size === size) rows.add(maker.take().batch);
  }
  if (maker.size) rows.add(maker.take().batch);
  return rows;
}

const TREE = rowsOf([
  'app/', 'app/Main.JS', 'app/apply.py', 'docs/', 'docs/app-guide.md', 'index.html',
  'src/', 'src/application/', 'src/application/entry.ts', 'src/map.js', 'src/zap.css', 'style.css',
]);

test('matching and order', () => {
  const cases = [
    // A name starting with the query, then a name holding it, then a path holding it,
    // then the letters in order; equals by length, then the tree's order.
    ['app', ['app/apply.py', 'docs/app-guide.md', 'app/Main.JS', 'src/application/entry.ts']],
    ['MAIN', ['app/Main.JS']],
    ['s c', ['style.css', 'src/map.js', 'src/zap.css', 'src/application/entry.ts']],
    ['ixh', ['index.html']],
    ['application', ['src/application/entry.ts']],
    ['nothing', []],
    ['', ['app/Main.JS', 'app/apply.py', 'docs/app-guide.md', 'index.html', 'src/application/entry.ts', 'src/map.js', 'src/zap.css', 'style.css']],
  ];
  for (const [query, expected] of cases) assert.deepEqual(matchFiles(TREE, query), expected, JSON.stringify(query));
});

test('paths beyond ASCII match and come back as they are', () => {
  // "İ" lowercases to two characters: later paths of its batch must still line up.
  const tree = rowsOf(['İİİİİİİİİİ/', 'İİİİİİİİİİ/plan.md', 'ñandú/', 'ñandú/Bar.js', 'zeta.js'], 10);
  assert.deepEqual(matchFiles(tree, 'bar'), ['ñandú/Bar.js']);
  assert.deepEqual(matchFiles(tree, 'plan'), ['İİİİİİİİİİ/plan.md']);
  assert.deepEqual(matchFiles(tree, 'ÑAN'), ['ñandú/Bar.js']);
  assert.deepEqual(matchFiles(tree, 'zeta'), ['zeta.js']);
});

test('the list stops at its limit and keeps the best', () => {
  const many = rowsOf([...Array.from({ length: 500 }, (_, i) => 'gen/file' + i + '.txt'), 'readme.txt'], 64);
  assert.deepEqual(matchFiles(many, 'readme', 5), ['readme.txt']);
  const top = matchFiles(many, 'file1', 3);
  assert.deepEqual(top, ['gen/file1.txt', 'gen/file10.txt', 'gen/file11.txt']);
  assert.equal(matchFiles(many, '', 7).length, 7);
  assert.deepEqual(matchFiles(null, 'x'), []);
});

test('the chat\'s @ list: the same matching with folders offered too, each marked', () => {
  const named = (entries) => entries.map(({ path, dir }) => (dir ? path + '/' : path));
  const cases = [
    ['app', ['app/', 'app/apply.py', 'src/application/', 'docs/app-guide.md', 'app/Main.JS', 'src/application/entry.ts']],
    ['docs', ['docs/', 'docs/app-guide.md']],
    ['', ['app/', 'app/Main.JS', 'app/apply.py', 'docs/']],
  ];
  for (const [query, expected] of cases) assert.deepEqual(named(matchEntries(TREE, query, { folders: true, limit: expected.length || 4 })), expected, JSON.stringify(query));
  // Without folders it is quick open's list.
  assert.deepEqual(matchEntries(TREE, 'app').map(({ path }) => path), matchFiles(TREE, 'app'));
});

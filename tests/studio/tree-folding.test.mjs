// Which rows show with folded folders, as the rows arrive in batches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FoldedRows } from '../../public/studio/tree-folding.js';
import { RowBatchMaker, TreeRows } from '../../public/studio/tree-rows.js';

const TREE = [
  ['a', true, 0], ['a/x', false, 1], ['a/in', true, 1], ['a/in/y', false, 2], ['a/z', false, 1],
  ['b', true, 0], ['b/c', true, 1], ['b/c/d', false, 2], ['e', false, 0], ['ab', true, 0], ['ab/q', false, 1],
];

function rowsIn(batchSizes, rows = new TreeRows(), from = 0) {
  const maker = new RowBatchMaker();
  let next = from;
  for (const size of batchSizes) {
    for (const [path, isDir, depth] of TREE.slice(next, next + size)) maker.add(path.split('/').pop(), path, isDir, depth);
    next += size;
    rows.add(maker.take().batch);
  }
  return rows;
}

const shownPaths = (view) => Array.from({ length: view.count }, (_, i) => view.row(i).path);

test('a folded folder shows, its contents do not; a name that only begins alike is not inside', { timeout: 5000 }, () => {
  const cases = [
    [[], TREE.map(([path]) => path)],
    [['a'], ['a', 'b', 'b/c', 'b/c/d', 'e', 'ab', 'ab/q']],
    [['a/in'], ['a', 'a/x', 'a/in', 'a/z', 'b', 'b/c', 'b/c/d', 'e', 'ab', 'ab/q']],
    [['b', 'b/c'], ['a', 'a/x', 'a/in', 'a/in/y', 'a/z', 'b', 'e', 'ab', 'ab/q']],
    [['a', 'ab'], ['a', 'b', 'b/c', 'b/c/d', 'e', 'ab']],
  ];
  for (const [folded, expected] of cases) {
    assert.deepEqual(shownPaths(new FoldedRows(rowsIn([TREE.length]), new Set(folded))), expected, folded.join());
  }
});

test('rows arriving after the view was made are taken in where they belong', { timeout: 5000 }, () => {
  const rows = rowsIn([3]);  // a, a/x, a/in: the rest arrives later
  const view = new FoldedRows(rows, new Set(['a/in']));
  assert.deepEqual(shownPaths(view), ['a', 'a/x', 'a/in']);
  rowsIn([1, 4, 3], rows, 3);
  view.update();
  assert.deepEqual(shownPaths(view), ['a', 'a/x', 'a/in', 'a/z', 'b', 'b/c', 'b/c/d', 'e', 'ab', 'ab/q']);
});

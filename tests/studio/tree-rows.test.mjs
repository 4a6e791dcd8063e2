// The sidebar's rows packed in batches and read back by index, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RowBatchMaker, TreeRows } from '../../public/studio/tree-rows.js';

test('every row reads back as it was added, across batches of any size', { timeout: 5000 }, () => {
  const added = [
    { name: 'src', path: 'src', isDir: true, depth: 0 },
    { name: '', path: '', isDir: false, depth: 0 },  // an empty string keeps its place
    { name: 'ñandú ☃ 😀.js', path: 'src/ñandú ☃ 😀.js', isDir: false, depth: 1 },
    { name: 'deep', path: 'src/deep', isDir: true, depth: 1 },
    ...Array.from({ length: 20 }, (_, i) => ({ name: 'f' + i, path: 'src/deep/f' + i, isDir: false, depth: 2 })),
    // Longer than the batch's first buffer, in ASCII and beyond it.
    { name: 'n'.repeat(70000), path: 'src/' + 'n'.repeat(70000), isDir: false, depth: 1 },
    { name: '☃é😀'.repeat(15000), path: 'src/' + '☃é😀'.repeat(15000), isDir: false, depth: 1 },
    { name: 'z', path: 'z', isDir: false, depth: 0 },
  ];
  for (const sizes of [[added.length], [1, 2, 3, 100], [5, 5, 5, 5, 5, 5]]) {
    const rows = new TreeRows();
    const maker = new RowBatchMaker();
    let next = 0;
    for (const size of sizes) {
      for (const row of added.slice(next, next + size)) maker.add(row.name, row.path, row.isDir, row.depth);
      next += size;
      if (maker.size) rows.add(maker.take().batch);
    }
    assert.equal(rows.count, added.length, 'batches ' + sizes);
    assert.deepEqual(added.map((_, i) => rows.row(i)), added, 'batches ' + sizes);
    assert.deepEqual(added.map((_, i) => rows.filePath(i)), added.map((row) => (row.isDir ? null : row.path)), 'batches ' + sizes);
    for (const { path } of added) assert.ok(rows.hasPath(path), 'has ' + path);
    for (const path of ['sr', 'src/', 'src/ñandú ☃ 😀', 'src/ñandu ☃ 😀.js', 'src/deep/f200']) assert.ok(!rows.hasPath(path), 'has not ' + path);
  }
});

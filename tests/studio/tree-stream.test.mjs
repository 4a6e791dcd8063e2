// Reading the tree reply as it arrives, without a browser: the rows must not
// depend on where the text is cut into chunks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TreeRowsParser } from '../../public/studio/tree-stream.js';

const node = (name, path, isDir, children) => ({ name, path, is_dir: isDir, size: isDir ? 0 : 12, ...(children ? { children } : {}) });
const TREE = [
  node('a "quoted" \\ name', 'a "quoted" \\ name', false),
  node('src', 'src', true, [
    node('ñandú ☃ \u0001.js', 'src/ñandú ☃ \u0001.js', false),
    node('deep', 'src/deep', true, [node('x', 'src/deep/x', false)]),
    node('empty', 'src/empty', true),
  ]),
  node('z', 'z', false),
];
const ROWS = [
  ['a "quoted" \\ name', 'a "quoted" \\ name', false, 0],
  ['src', 'src', true, 0],
  ['ñandú ☃ \u0001.js', 'src/ñandú ☃ \u0001.js', false, 1],
  ['deep', 'src/deep', true, 1],
  ['x', 'src/deep/x', false, 2],
  ['empty', 'src/empty', true, 1],
  ['z', 'z', false, 0],
];

function rowsOf(chunks) {
  const rows = [];
  const parser = new TreeRowsParser((...row) => rows.push(row));
  for (const chunk of chunks) parser.push(chunk);
  parser.end();
  return rows;
}

test('the rows in order, whatever the chunks', { timeout: 5000 }, () => {
  // As the agent writes it; with escapes written out (\u00f1 as well as ñ) so that
  // cuts fall inside them too; and with its keys in another order (children still
  // last: a folder's row is complete when they begin).
  const reordered = JSON.stringify(TREE, ['size', 'is_dir', 'path', 'name', 'children']);
  const texts = [JSON.stringify(TREE), JSON.stringify(TREE, null, 1).replace(/ñ/g, '\\u00f1'), reordered];
  for (const text of texts) {
    assert.deepEqual(rowsOf([text]), ROWS, 'whole');
    assert.deepEqual(rowsOf([...text]), ROWS, 'one character at a time');
    for (let cut = 1; cut < text.length; cut++) {
      assert.deepEqual(rowsOf([text.slice(0, cut), text.slice(cut)]), ROWS, 'cut at ' + cut + ': ' + text.slice(cut - 5, cut + 5));
    }
  }
});

test('an empty folder\'s reply has no rows; a broken reply throws', { timeout: 5000 }, () => {
  assert.deepEqual(rowsOf(['nu', 'll\n']), []);
  assert.deepEqual(rowsOf(['[]']), []);
  const broken = [
    ['cut short', JSON.stringify(TREE).slice(0, 60)],
    ['cut inside a string', '[{"name":"ab'],
    ['not JSON', '<html>'],
    ['a bare word', '[{"name":"a","is_dir":maybe}]'],
    ['two values', '[] []'],
    ['unbalanced', '[{"name":"a"]'],
    ['nothing', ''],
  ];
  for (const [name, text] of broken) assert.throws(() => rowsOf([text]), /tree reply/, name);
});

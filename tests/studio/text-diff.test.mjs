// The line diff of the approval card, and the tail of a command's output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changeWithin, lastLines, lineDiff } from '../../public/studio/text-diff.js';

const marks = { same: ' ', removed: '-', added: '+' };
const render = (before, after) => lineDiff(before, after).map((row) => marks[row.kind] + row.line);

test('line diffs', { timeout: 5000 }, () => {
  const cases = [
    ['new file', '', 'a\nb', ['+a', '+b']],
    ['emptied file', 'a\nb', '', ['-a', '-b']],
    ['unchanged', 'a\nb\n', 'a\nb\n', [' a', ' b', ' ']],
    ['one line changed in the middle', 'a\nb\nc', 'a\nB\nc', [' a', '-b', '+B', ' c']],
    ['a line moved', 'a\nb\nc\nd', 'b\nc\na\nd', ['-a', ' b', ' c', '+a', ' d']],
    ['final line feed added', 'a', 'a\n', [' a', '+']],
  ];
  for (const [label, before, after, expected] of cases) assert.deepEqual(render(before, after), expected, label);
});

test('a diff too large for the table still lists every line, removed then added', { timeout: 5000 }, () => {
  const before = Array.from({ length: 3000 }, (_, i) => 'old' + i).join('\n');
  const after = Array.from({ length: 3000 }, (_, i) => 'new' + i).join('\n');
  const rows = lineDiff(before, after);
  assert.equal(rows.length, 6000);
  assert.deepEqual([rows[0], rows[5999]], [{ kind: 'removed', line: 'old0' }, { kind: 'added', line: 'new2999' }]);
});

test('last lines of an output', { timeout: 5000 }, () => {
  const cases = [
    ['a\nb\nc\n', 2, 'b\nc\n'],
    ['a\nb\nc', 2, 'b\nc'],
    ['a\nb\n', 5, 'a\nb\n'],
    ['', 3, ''],
    ['a\n\n\nb\n', 2, '\nb\n'],
  ];
  for (const [text, count, expected] of cases) assert.equal(lastLines(text, count), expected, JSON.stringify(text));
});

test('where a changed line changes: its column and the differing middles, cut short', { timeout: 5000 }, () => {
  const cases = [
    ['one letter in a long line', 'a'.repeat(1900) + 'X' + 'a'.repeat(1900), 'a'.repeat(1900) + 'Y' + 'a'.repeat(1900),
      { column: 1901, before: 'X', after: 'Y', beforeLength: 1, afterLength: 1 }],
    ['an insertion', 'abc', 'abXc', { column: 3, before: '', after: 'X', beforeLength: 0, afterLength: 1 }],
    ['a long middle is cut', 'a' + 'x'.repeat(100) + 'b', 'ab', { column: 2, before: 'x'.repeat(60) + '…', after: '', beforeLength: 100, afterLength: 0 }],
    ['repeated letters: the common end never overlaps the start', 'aaa', 'aa', { column: 3, before: 'a', after: '', beforeLength: 1, afterLength: 0 }],
  ];
  for (const [label, before, after, expected] of cases) assert.deepEqual(changeWithin(before, after), expected, label);
});

test('past the table, scattered changes still come out line by line and minimal', { timeout: 5000 }, () => {
  const before = Array.from({ length: 3000 }, (_, i) => 'line' + i);
  const after = before.map((line, i) => (i % 60 === 7 ? 'changed' + i : line));
  after.splice(1500, 0, 'inserted');
  const rows = lineDiff(before.join('\n'), after.join('\n'));
  const side = (kind) => rows.filter((row) => row.kind === 'same' || row.kind === kind).map((row) => row.line);
  assert.deepEqual(side('removed'), before);
  assert.deepEqual(side('added'), after);
  assert.equal(rows.filter((row) => row.kind !== 'same').length, 50 * 2 + 1);
});

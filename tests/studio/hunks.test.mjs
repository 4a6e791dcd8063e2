// A proposed change as hunks: the text written holds only the taken ones, and
// the model hears exactly which were refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyTaken, changeHunks, refusalNote } from '../../public/studio/hunks.js';

const lines = (count, word = 'line') => Array.from({ length: count }, (_, i) => word + (i + 1));

test('only the taken hunks are applied, the rest stays as it was', { timeout: 5000 }, () => {
  const before = lines(20).join('\n') + '\n';
  const changed = lines(20);
  changed[1] = 'CHANGED2';
  changed.splice(10, 1);
  changed.splice(17, 0, 'NEW');
  const after = changed.join('\n') + '\n';
  const diff = changeHunks(before, after);
  assert.equal(diff.hunks.length, 3);
  assert.deepEqual(diff.hunks.map((h) => [h.beforeStart, h.beforeCount, h.afterStart, h.afterCount]), [[2, 1, 2, 1], [11, 1, 11, 0], [19, 0, 18, 1]]);
  const cases = [
    ['all', [0, 1, 2], after],
    ['none', [], before],
    ['first only', [0], before.replace('line2\n', 'CHANGED2\n')],
    ['second only', [1], before.replace('line11\n', '')],
    ['third only', [2], before.replace('line19\n', 'NEW\nline19\n')],
  ];
  for (const [label, taken, expected] of cases) assert.equal(applyTaken(diff, new Set(taken)), expected, label);
});

test('line ends and an emptied or new file', { timeout: 5000 }, () => {
  const cases = [
    ['final line feed added', 'a', 'a\n'],
    ['new file', '', 'x\ny'],
    ['emptied', 'x\ny\n', ''],
  ];
  for (const [label, before, after] of cases) {
    const diff = changeHunks(before, after);
    assert.equal(applyTaken(diff, new Set(diff.hunks.map((_, i) => i))), after, label + ': all taken');
    assert.equal(applyTaken(diff, new Set()), before, label + ': none taken');
  }
});

test('the refusal names each refused hunk with its lines and text', { timeout: 5000 }, () => {
  const diff = changeHunks('a\nb\nc\nd\ne\nf\ng\nh\ni\n', 'a\nB\nc\nd\ne\nf\ng\nh\ni\nj\n');
  const note = refusalNote('src/x.txt', diff, new Set([0]));
  assert.match(note, /took 1 of 2 changed hunks of src\/x\.txt and refused 1/);
  assert.match(note, /Refused hunk 2: nothing removed \(before line 10\) of the file as it was, line 10 of your version:\n\+j$/);
  assert.doesNotMatch(note, /Refused hunk 1/);
});

test('a 1 MB file: changes far apart are hunks of their own; too many changes are one choice; both quickly', { timeout: 10000 }, () => {
  const original = lines(40000, 'some text of line ');
  const before = original.join('\n');
  const far = [...original];
  far[100] = 'A';
  far[39000] = 'B';
  const many = original.map((line, index) => (index % 20 === 0 ? line + ' changed' : line)).join('\n');
  const started = performance.now();
  const fine = changeHunks(before, far.join('\n'));
  const coarse = changeHunks(before, many);
  assert.ok(performance.now() - started < 3000);
  assert.deepEqual([fine.exact, fine.hunks.length], [true, 2]);
  assert.equal(applyTaken(fine, new Set([1])), before.replace('some text of line 39001\n', 'B\n'));
  assert.deepEqual([coarse.exact, coarse.hunks.length], [false, 1]);
  assert.equal(applyTaken(coarse, new Set([0])), many);
});

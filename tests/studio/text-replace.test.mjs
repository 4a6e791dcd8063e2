// The replacement the search panel applies: literal, by case, whole words, regular
// expressions with groups; "$" in a literal replacement stays "$".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { changedLines, matchSpans, matcherFor, replacedText } from '../../public/studio/text-replace.js';

test('each option replaces what the search finds', () => {
  const text = 'count = account + Count\ncount_2 = count\n';
  const cases = [
    [{ query: 'count' }, 'n', { text: 'n = acn + Count\nn_2 = n\n', count: 4 }],
    [{ query: 'count', caseSensitive: false }, 'n', { text: 'n = acn + n\nn_2 = n\n', count: 5 }],
    [{ query: 'count', wholeWord: true }, 'n', { text: 'n = account + Count\ncount_2 = n\n', count: 2 }],
    [{ query: '(\\w+)_(\\d)', regex: true }, '$2_$1', { text: 'count = account + Count\n2_count = count\n', count: 1 }],
    [{ query: 'a.c', regex: false }, 'x', { text, count: 0 }],
    [{ query: 'count' , wholeWord: true }, '$1 costs $&', { text: '$1 costs $& = account + Count\ncount_2 = $1 costs $&\n', count: 2 }],
    [{ query: '^count', regex: true }, 'N', { text: 'N = account + Count\nN_2 = count\n', count: 2 }],
    [{ query: '(?<w>acc)ount', regex: true }, '[$<w>]', { text: 'count = [acc] + Count\ncount_2 = count\n', count: 1 }],
  ];
  for (const [{ query, ...options }, replacement, want] of cases) {
    assert.deepEqual(replacedText(text, matcherFor(query, options), replacement, options), want, query);
  }
  assert.throws(() => matcherFor('(open', { regex: true }), SyntaxError);
  // A pattern that matches nothing (empty) never loops or counts.
  assert.deepEqual(replacedText('abc', matcherFor('x*', { regex: true }), '-', { regex: true }), { text: 'abc', count: 0 });
});

test('the changed lines of a preview', () => {
  assert.deepEqual(changedLines('a\nb\nc\n', 'a\nB\nc\n'), [{ line: 2, from: 'b', to: 'B' }]);
  assert.equal(changedLines('x\n'.repeat(100), 'y\n'.repeat(100), 5).length, 5);
});

test('one match alone: the same replacement, only at that offset', () => {
  const text = 'swap(pair_1, pair_2)\npair_3\n';
  const matcher = matcherFor('pair_(\\d)', { regex: true });
  assert.deepEqual(matchSpans(text, matcher), [{ start: 5, end: 11 }, { start: 13, end: 19 }, { start: 21, end: 27 }]);
  const cases = [
    [13, { text: 'swap(pair_1, item2)\npair_3\n', count: 1 }],
    [21, { text: 'swap(pair_1, pair_2)\nitem3\n', count: 1 }],
    // An offset where no match starts changes nothing.
    [6, { text, count: 0 }],
  ];
  for (const [at, want] of cases) {
    assert.deepEqual(replacedText(text, matcher, 'item$1', { regex: true }, at), want, String(at));
  }
  assert.deepEqual(matchSpans('abc', matcherFor('x*', { regex: true })), []);
});

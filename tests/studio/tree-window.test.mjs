// The sidebar's windowing arithmetic, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ALL_ROWS_UP_TO, MAX_SCROLL_PX, treeWindow, windowSteps } from '../../public/studio/tree-window.js';

const H = 25, VIEW = 500, M = 20;  // 20 rows in view, 20 more each side
const at = (total, scrollTop) => treeWindow({ total, rowHeight: H, viewHeight: VIEW, scrollTop, margin: M });

test('treeWindow: the rows around the view and the padding for the rest', { timeout: 5000 }, () => {
  const cases = [
    // total, scrollTop, expected
    ['small tree: every row, no padding', ALL_ROWS_UP_TO, 9999, { start: 0, end: ALL_ROWS_UP_TO, padTop: 0, padBottom: 0 }],
    ['empty tree', 0, 0, { start: 0, end: 0, padTop: 0, padBottom: 0 }],
    ['top', 100000, 0, { start: 0, end: 40, padTop: 0, padBottom: (100000 - 40) * H }],
    ['middle, on a row edge', 100000, 10000 * H, { start: 9980, end: 10040, padTop: 9980 * H, padBottom: (100000 - 10040) * H }],
    ['middle, inside a row', 100000, 10000 * H + 7, { start: 9980, end: 10041, padTop: 9980 * H, padBottom: (100000 - 10041) * H }],
    ['end', 100000, 100000 * H - VIEW, { start: 99960, end: 100000, padTop: 99960 * H, padBottom: 0 }],
    ['past the end (a tree that shrank)', 100000, 1e9, { start: 99960, end: 100000, padTop: 99960 * H, padBottom: 0 }],
  ];
  for (const [name, total, scrollTop, expected] of cases) assert.deepEqual(at(total, scrollTop), expected, name);
});

test('treeWindow: a tree taller than the browser allows maps the scroll range onto the rows', { timeout: 5000 }, () => {
  const total = 3_000_000;  // 75 million pixels at 25 each
  const range = MAX_SCROLL_PX - VIEW;
  for (const scrollTop of [0, 1, range / 3, range / 2, range - 1, range]) {
    const { start, end, padTop, padBottom } = at(total, scrollTop);
    const label = 'scrollTop ' + scrollTop;
    assert.equal(padTop + (end - start) * H + padBottom, MAX_SCROLL_PX, label);
    // The rows cover the view: the first drawn row is at or above its top edge, the last at or below its bottom.
    assert.ok(padTop <= scrollTop && padTop + (end - start) * H >= scrollTop + VIEW, label);
    // The position stands for the same share of the rows.
    const share = (start + M) / (total - VIEW / H);
    assert.ok(Math.abs(share - scrollTop / range) < 1e-5 || start === 0, label + ': share ' + share);
  }
  assert.deepEqual([at(total, range).end, at(total, range).padBottom], [total, 0], 'the end shows the last row');
});

test('windowSteps: keep the rows both windows hold', { timeout: 5000 }, () => {
  const cases = [
    ['nothing drawn yet', [0, 0], [0, 40], { replace: true }],
    ['no row in common', [0, 40], [500, 560], { replace: true }],
    ['touching but not sharing', [0, 40], [40, 80], { replace: true }],
    ['scrolled down', [0, 40], [10, 60], { replace: false, dropFront: 10, addFront: 0, dropBack: 0, addBack: 20 }],
    ['scrolled up', [100, 160], [90, 150], { replace: false, dropFront: 0, addFront: 10, dropBack: 10, addBack: 0 }],
    ['more rows arrived', [0, 300], [0, 1200], { replace: false, dropFront: 0, addFront: 0, dropBack: 0, addBack: 900 }],
    ['a small tree grew large', [0, 300], [0, 40], { replace: false, dropFront: 0, addFront: 0, dropBack: 260, addBack: 0 }],
  ];
  for (const [name, [fromStart, fromEnd], [toStart, toEnd], expected] of cases) {
    assert.deepEqual(windowSteps({ start: fromStart, end: fromEnd }, { start: toStart, end: toEnd }), expected, name);
  }
});

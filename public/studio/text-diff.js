// A line diff for showing the user what a write would change: common lines,
// removed lines and added lines, in file order.

// Up to this many cells the middle is compared by a table; beyond it by the
// shortest edit, and past that bound too it is shown as all removed, then all
// added, rather than spending seconds of the page's only thread on a finer answer.
const MAX_TABLE_CELLS = 4000000;

function splitLines(text) {
  if (text === '') return [];
  return text.split('\n');
}

// Past the table's bound the shortest edit script is looked for (Myers),
// whose cost grows with the number of changed lines rather than with the
// file's square: up to this many edits, and this many steps over all.
const MAX_EDITS = 2000;
const MAX_EDIT_STEPS = 200000000;

// The rows of the shortest edit from before to after, or null when it takes
// more than maxEdits. Each step's frontier is kept (2d+3 numbers) to walk back.
function shortestEdit(before, after, maxEdits) {
  const n = before.length;
  const m = after.length;
  const offset = maxEdits + 1;
  const v = new Int32Array(2 * maxEdits + 3);
  const trace = [];
  let found = -1;
  for (let d = 0; d <= maxEdits && found < 0; d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && before[x] === after[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  const rows = [];
  let x = n;
  let y = m;
  for (let d = found; d >= 0; d--) {
    const frontier = trace[d];
    const at = (k) => frontier[k + d + 1];
    const k = x - y;
    const previousK = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const previousX = d === 0 ? 0 : at(previousK);
    const previousY = previousX - previousK;
    while (x > previousX && y > previousY) {
      x--;
      y--;
      rows.push({ kind: 'same', line: before[x] });
    }
    if (d > 0) {
      if (x === previousX) rows.push({ kind: 'added', line: after[--y] });
      else rows.push({ kind: 'removed', line: before[--x] });
    }
  }
  return rows.reverse();
}

function diffMiddle(before, after, detail) {
  const n = before.length;
  const m = after.length;
  if (n * m > MAX_TABLE_CELLS) {
    const edited = shortestEdit(before, after, Math.min(MAX_EDITS, Math.floor(MAX_EDIT_STEPS / Math.max(1, n + m))));
    if (edited) return edited;
    detail.exact = false;
    return [...before.map((line) => ({ kind: 'removed', line })), ...after.map((line) => ({ kind: 'added', line }))];
  }
  // Longest common subsequence, filled from the end so the walk goes forwards.
  const table = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      table[i][j] = before[i] === after[j] ? table[i + 1][j + 1] + 1 : Math.max(table[i + 1][j], table[i][j + 1]);
    }
  }
  const rows = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && before[i] === after[j]) {
      rows.push({ kind: 'same', line: before[i] });
      i++;
      j++;
    } else if (i < n && (j === m || table[i + 1][j] >= table[i][j + 1])) {
      rows.push({ kind: 'removed', line: before[i++] });
    } else {
      rows.push({ kind: 'added', line: after[j++] });
    }
  }
  return rows;
}

// { rows: [{ kind: 'same' | 'removed' | 'added', line }], exact }: exact is
// false when the changed middle was too large to be compared line by line.
export function lineDiffDetail(beforeText, afterText) {
  const detail = { exact: true };
  const before = splitLines(beforeText);
  const after = splitLines(afterText);
  let start = 0;
  while (start < before.length && start < after.length && before[start] === after[start]) start++;
  let end = 0;
  while (end < before.length - start && end < after.length - start &&
    before[before.length - 1 - end] === after[after.length - 1 - end]) end++;
  const same = (line) => ({ kind: 'same', line });
  const rows = [
    ...before.slice(0, start).map(same),
    ...diffMiddle(before.slice(start, before.length - end), after.slice(start, after.length - end), detail),
    ...before.slice(before.length - end).map(same),
  ];
  return { rows, exact: detail.exact };
}

// [{ kind: 'same' | 'removed' | 'added', line }]
export const lineDiff = (beforeText, afterText) => lineDiffDetail(beforeText, afterText).rows;

// The last `count` lines of a text (the whole text when it has fewer).
export function lastLines(text, count) {
  let cut = text.length;
  if (text.endsWith('\n')) cut--;
  for (let seen = 0; seen < count; seen++) {
    cut = text.lastIndexOf('\n', cut - 1);
    if (cut < 0) return text;
  }
  return text.slice(cut + 1);
}

// Where a changed line changes: { column (from 1), before, after, beforeLength,
// afterLength }, the differing middle of the two lines (and its whole lengths) after their common start and end, each cut to
// `context` characters with "…" where it was cut.
export function changeWithin(beforeLine, afterLine, context = 60) {
  let start = 0;
  while (start < beforeLine.length && start < afterLine.length && beforeLine[start] === afterLine[start]) start++;
  let end = 0;
  while (end < beforeLine.length - start && end < afterLine.length - start &&
    beforeLine[beforeLine.length - 1 - end] === afterLine[afterLine.length - 1 - end]) end++;
  const middle = (line) => {
    const text = line.slice(start, line.length - end);
    return text.length > context ? text.slice(0, context) + '…' : text;
  };
  return {
    column: start + 1, before: middle(beforeLine), after: middle(afterLine),
    beforeLength: beforeLine.length - start - end, afterLength: afterLine.length - start - end,
  };
}

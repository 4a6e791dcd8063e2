// A proposed change to a file as separate hunks, so the user can take some and
// refuse others: what is written is the file as it was with only the taken
// hunks applied, and the model is told exactly which were refused.
import { lineDiffDetail } from './text-diff.js';

// Lines of unchanged text shown around each hunk.
export const HUNK_CONTEXT = 3;
// What the model is told of the refused hunks is cut past this many characters.
const MAX_REFUSAL_NOTE = 20000;

// { rows, exact, hunks: [{ first, last, beforeStart, beforeCount, afterStart,
// afterCount }] }: first/last index the hunk's changed rows; starts are line
// numbers from 1 (for an insertion, the line it goes before). exact is false
// when the file was too large to split, so there is only one hunk to choose.
export function changeHunks(beforeText, afterText) {
  const { rows, exact } = lineDiffDetail(beforeText, afterText);
  const hunks = [];
  let beforeLine = 1;
  let afterLine = 1;
  for (let index = 0; index < rows.length;) {
    if (rows[index].kind === 'same') {
      beforeLine++;
      afterLine++;
      index++;
      continue;
    }
    const hunk = { first: index, last: index, beforeStart: beforeLine, beforeCount: 0, afterStart: afterLine, afterCount: 0 };
    while (index < rows.length && rows[index].kind !== 'same') {
      if (rows[index].kind === 'removed') {
        hunk.beforeCount++;
        beforeLine++;
      } else {
        hunk.afterCount++;
        afterLine++;
      }
      hunk.last = index++;
    }
    hunks.push(hunk);
  }
  return { rows, exact, hunks };
}

// The text with the hunks in `taken` (a Set of hunk indexes) applied and the
// others left as they were.
export function applyTaken({ rows, hunks }, taken) {
  const lines = [];
  let hunk = 0;
  for (let index = 0; index < rows.length; index++) {
    while (hunk < hunks.length && hunks[hunk].last < index) hunk++;
    const row = rows[index];
    if (row.kind === 'same') lines.push(row.line);
    else if ((row.kind === 'added') === taken.has(hunk)) lines.push(row.line);
  }
  return lines.join('\n');
}

const range = (start, count, what) => {
  if (count === 0) return 'nothing ' + what + ' (before line ' + start + ')';
  return count === 1 ? 'line ' + start : 'lines ' + start + '-' + (start + count - 1);
};

// The tool result's words when the user took only some hunks: each refused
// one with its line ranges and its text as proposed.
export function refusalNote(path, diff, taken) {
  const refused = diff.hunks.map((hunk, index) => ({ hunk, index })).filter(({ index }) => !taken.has(index));
  const lines = [
    'The user took ' + taken.size + ' of ' + diff.hunks.length + ' changed hunks of ' + path + ' and refused ' + refused.length +
    '; the file was written with only the taken hunks applied. The refused hunks were not written, and the file keeps those lines as they were:',
  ];
  let length = lines[0].length;
  for (const { hunk, index } of refused) {
    const head = 'Refused hunk ' + (index + 1) + ': ' + range(hunk.beforeStart, hunk.beforeCount, 'removed') + ' of the file as it was, ' +
      range(hunk.afterStart, hunk.afterCount, 'added') + ' of your version:';
    const body = diff.rows.slice(hunk.first, hunk.last + 1).map((row) => (row.kind === 'removed' ? '-' : '+') + row.line);
    for (const line of [head, ...body]) {
      length += line.length + 1;
      if (length > MAX_REFUSAL_NOTE) {
        lines.push('… (the rest of the refused hunks is cut here; read the file to see what it holds)');
        return lines.join('\n');
      }
      lines.push(line);
    }
  }
  return lines.join('\n');
}

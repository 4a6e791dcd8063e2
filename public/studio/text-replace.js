// Replacing text the way the search found it (pure): the query as a regular
// expression of the page's own, with the search's options; the new text of a file.

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// options: { caseSensitive, wholeWord, regex }. Throws a SyntaxError for a bad expression.
export function matcherFor(query, { caseSensitive = true, wholeWord = false, regex = false } = {}) {
  let source = regex ? query : escapeRegExp(query);
  // The agent's "word": no letter, digit or "_" on either side, as \b means here.
  if (wholeWord) source = '\\b(?:' + source + ')\\b';
  return new RegExp(source, 'g' + (caseSensitive ? '' : 'i') + 'm');
}

// What one match becomes. With a regular expression the replacement may name groups
// ($1, $<name>); otherwise it is taken literally, "$" included. found: replace()'s arguments.
function expanded(found, replacement, regex) {
  if (!regex) return replacement;
  const groups = typeof found.at(-1) === 'object' ? found.at(-1) : undefined;
  const captures = found.slice(1, groups ? -3 : -2);
  return replacement.replace(/\$(\$|&|\d{1,2}|<[^>]*>)/g, (whole, what) => {
    if (what === '$') return '$';
    if (what === '&') return found[0];
    if (what.startsWith('<')) return groups?.[what.slice(1, -1)] ?? '';
    const index = Number(what);
    return index >= 1 && index <= captures.length ? captures[index - 1] ?? '' : whole;
  });
}

const offsetOf = (found) => found.at(typeof found.at(-1) === 'object' ? -3 : -2);

// { text, count }: every match replaced, or with `at` only the match that starts at
// that offset (the others are left as they are, found the same way).
export function replacedText(text, matcher, replacement, { regex = false } = {}, at = null) {
  let count = 0;
  const next = text.replace(matcher, (...found) => {
    if (found[0] === '' || (at !== null && offsetOf(found) !== at)) return found[0];
    count += 1;
    return expanded(found, replacement, regex);
  });
  return { text: next, count };
}

// Where the (non-empty) matches are: [{ start, end }], in order.
export function matchSpans(text, matcher) {
  const spans = [];
  for (const found of text.matchAll(matcher)) {
    if (found[0]) spans.push({ start: found.index, end: found.index + found[0].length });
  }
  return spans;
}

// The lines that change, as { line, from, to } (1-based), at most `most` of them.
export function changedLines(before, after, most = 50) {
  const a = before.split('\n');
  const b = after.split('\n');
  const lines = [];
  // A replacement may add or remove line breaks: then only the first change is exact.
  for (let i = 0; i < Math.max(a.length, b.length) && lines.length < most; i++) {
    if (a[i] !== b[i]) lines.push({ line: i + 1, from: a[i] ?? '', to: b[i] ?? '' });
    if (a.length !== b.length && lines.length) break;
  }
  return lines;
}

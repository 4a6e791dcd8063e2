// How much of a model's reply is read as Markdown. A reply is hostile input of
// up to the bridge's limit: past a size, or from a line that opens more nested
// containers than any answer needs, the parser and the page would spend seconds
// (or overflow their stacks) on it, so from there on the reply is plain text.
// The chat's rendering and the tool-call reader cut at the same place, so a call
// runs only where the chat would show it as the reply's own text.

export const MARKDOWN_CHARS = 64 * 1024;
// Block quote marks and list markers a line may open at its start.
export const MARKDOWN_NESTING = 24;
// Leading whitespace, in columns, a line may carry before its text.
export const MARKDOWN_INDENT = 256;

const isDigit = (code) => code >= 48 && code <= 57;
const isBlank = (text, index) => index >= text.length || text[index] === ' ' || text[index] === '\t' || text[index] === '\n';

// Whether the line starting at `start` opens more containers, or is indented
// deeper, than the bounds allow. Reads only the line's leading markers.
function tooDeep(text, start) {
  let markers = 0;
  let columns = 0;
  let index = start;
  while (index < text.length) {
    const code = text.charCodeAt(index);
    if (code === 32) columns += 1;
    else if (code === 9) columns += 4;
    else if (code === 62) markers += 1;
    else if ((code === 45 || code === 42 || code === 43) && isBlank(text, index + 1)) markers += 1;
    else if (isDigit(code)) {
      let end = index;
      while (end < text.length && end - index < 9 && isDigit(text.charCodeAt(end))) end += 1;
      if ((text[end] !== '.' && text[end] !== ')') || !isBlank(text, end + 1)) break;
      markers += 1;
      index = end;
    } else break;
    if (markers > MARKDOWN_NESTING || columns > MARKDOWN_INDENT) return true;
    index += 1;
  }
  return false;
}

// { markdown, plainFrom, reason }: the reply's first part, read as Markdown, and
// where the part shown as plain text begins (text.length when there is none);
// reason says why the cut was made ('' when there is none).
export function markdownPart(text) {
  const source = String(text);
  const end = Math.min(source.length, MARKDOWN_CHARS);
  for (let start = 0; start < end;) {
    if (tooDeep(source, start)) return { markdown: source.slice(0, start), plainFrom: start, reason: 'nesting' };
    const next = source.indexOf('\n', start);
    if (next < 0 || next >= end) break;
    start = next + 1;
  }
  if (source.length <= MARKDOWN_CHARS) return { markdown: source, plainFrom: source.length, reason: '' };
  // Cut at a line's end when there is one in the last half, never inside a pair of surrogates.
  let cut = source.lastIndexOf('\n', MARKDOWN_CHARS - 1) + 1;
  if (cut < MARKDOWN_CHARS / 2) {
    cut = MARKDOWN_CHARS;
    const code = source.charCodeAt(cut - 1);
    if (code >= 0xd800 && code <= 0xdbff) cut -= 1;
  }
  return { markdown: source.slice(0, cut), plainFrom: cut, reason: 'size' };
}

// The text as the Markdown parser reads it: line ends as "\n", leading tabs as
// four spaces each; the parser's tokens then cover this text end to end.
export function parserText(text) {
  return text.replace(/\r\n|\r/g, '\n').replace(/^( *)(\t+)/gm, (_, leading, tabs) => leading + '    '.repeat(tabs.length));
}

// Elements (the parser's tokens, nested ones included) a reply may make: past a
// few thousand, the sanitiser and the layout of a million tiny ones cost seconds.
export const MARKDOWN_ELEMENTS = 2000;

function tagCount(html) {
  let count = 1;
  for (let at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) count += 1;
  return count;
}

// How many of the top-level tokens fit in the element bound.
function tokensWithin(tokens) {
  let count = 0;
  for (let index = 0; index < tokens.length; index++) {
    const pending = [tokens[index]];
    while (pending.length > 0) {
      const token = pending.pop();
      // A piece of HTML makes about as many elements as it has tags.
      count += token.type === 'html' ? tagCount(token.raw) : 1;
      if (count > MARKDOWN_ELEMENTS) return index;
      if (token.tokens) pending.push(...token.tokens);
      if (token.items) pending.push(...token.items);
      if (token.header) for (const cell of token.header) pending.push(...(cell.tokens || []));
      if (token.rows) for (const row of token.rows) for (const cell of row) pending.push(...(cell.tokens || []));
    }
  }
  return tokens.length;
}

// The parser reads a block's text (a paragraph, a heading, a list item's line, a
// table cell) in time that grows with the square of its length on some shapes
// ("**a " repeated): a longer block, or one that would start after the reading
// has taken this long, is where the plain text begins.
export const INLINE_CHARS = 2048;
export const INLINE_BUDGET_MS = 40;

// The top-level tokens with their text read, and how many of them were read
// whole ({ tokens, kept }): the blocks first, then each block's text in
// document order, while it stays within the bounds above.
function boundedTokens(text) {
  const lexer = new marked.Lexer();
  const tokens = lexer.blockTokens(text, lexer.tokens);
  // Which top-level token each block's text belongs to.
  const owner = new Map();
  tokens.forEach((token, index) => {
    const pending = [token];
    while (pending.length > 0) {
      const next = pending.pop();
      if (next.tokens) {
        owner.set(next.tokens, index);
        pending.push(...next.tokens);
      }
      if (next.items) pending.push(...next.items);
      if (next.header) for (const cell of next.header) pending.push(cell);
      if (next.rows) for (const row of next.rows) pending.push(...row);
    }
  });
  const started = performance.now();
  let kept = tokens.length;
  for (const { src, tokens: into } of lexer.inlineQueue) {
    if (src.length > INLINE_CHARS || performance.now() - started > INLINE_BUDGET_MS) {
      kept = owner.get(into) ?? 0;
      break;
    }
    lexer.inlineTokens(src, into);
  }
  lexer.inlineQueue = [];
  return { tokens, kept };
}

let lastReading = { text: null };

// How the reply is read: { markdown, tokens, plainFrom, reason }. markdown is
// the reply's first part, tokens the parser's over parserText(markdown) (null
// when there is no parser, or when it gave up: its own stack overflows on some
// shapes, and the whole reply is then plain text), plainFrom where the part
// shown as plain text begins, reason why ('size', 'nesting', 'elements',
// 'inline', 'parser'; '' when the whole reply is Markdown). The chat renders a reply just
// after the tool-call reader read it, so the last reading is kept.
export function readReply(text) {
  const source = String(text);
  if (lastReading.text === source) return lastReading.result;
  let { markdown, plainFrom, reason } = markdownPart(source);
  let tokens = null;
  let inlineKept = Infinity;
  if (typeof marked !== 'undefined') {
    try {
      ({ tokens, kept: inlineKept } = boundedTokens(parserText(markdown)));
    } catch {
      markdown = '';
      plainFrom = 0;
      reason = 'parser';
    }
  }
  if (tokens !== null) {
    const kept = Math.min(inlineKept, tokensWithin(tokens));
    if (kept < tokens.length) {
      const length = tokens.slice(0, kept).reduce((sum, token) => sum + token.raw.length, 0);
      tokens = tokens.slice(0, kept);
      // The parser's text differs from the reply's only in line ends and leading tabs.
      const parsed = parserText(markdown);
      markdown = parsed === markdown ? markdown.slice(0, length) : originalPrefix(markdown, parsed.slice(0, length));
      plainFrom = markdown.length;
      reason = kept === inlineKept ? 'inline' : 'elements';
    }
  }
  const result = { markdown, tokens, plainFrom, reason };
  lastReading = { text: source, result };
  return result;
}

// The prefix of `text` whose parser's text is `parsedPrefix`: as many line
// breaks, then the rest of the last line (a top-level token ends at a line's end
// or, before a blank line, at the end of its text, never after a leading tab).
function originalPrefix(text, parsedPrefix) {
  let lines = 0;
  let lastBreak = -1;
  for (let at = parsedPrefix.indexOf('\n'); at >= 0; at = parsedPrefix.indexOf('\n', at + 1)) {
    lines += 1;
    lastBreak = at;
  }
  const breaks = /\r\n|\r|\n/g;
  let end = 0;
  for (let seen = 0; seen < lines; seen++) {
    if (!breaks.exec(text)) return text;
    end = breaks.lastIndex;
  }
  return text.slice(0, end + parsedPrefix.length - lastBreak - 1);
}

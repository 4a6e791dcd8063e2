// Reading the assistant's replies: tool calls in the page's XML form, their
// arguments, and the first fenced code block.
import { parserText, readReply } from './reply-bounds.js';

// The text between the first `open` and the first `close` after it, or null.
export function textBetween(text, open, close) {
  const start = text.indexOf(open);
  if (start < 0) return null;
  const end = text.indexOf(close, start + open.length);
  if (end < 0) return null;
  return text.slice(start + open.length, end);
}

const OPEN = '<tool_call>';
const CLOSE = '</tool_call>';
const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr']);
const TAG_START = /<(\/?)([A-Za-z][^\s/>]*)/y;

// Where a tag that starts at `from` ends (the index after its ">"), or -1: a
// quote opens an attribute value only after "=", as the browser reads it.
function tagEnd(html, from) {
  let quote = '';
  let last = '';
  for (let index = from; index < html.length; index++) {
    const character = html[index];
    if (quote) {
      if (character === quote) quote = '';
    } else if ((character === '"' || character === "'") && last === '=') {
      quote = character;
    } else if (character === '>') {
      return index + 1;
    }
    if (character !== ' ' && character !== '\t' && character !== '\n') last = character;
  }
  return -1;
}

// The elements a piece of the reply's HTML leaves open, as the browser would
// nest what follows inside them. A name's count makes a closing tag that
// matches nothing cost nothing.
function openElements() {
  const stack = [];
  const counts = new Map();
  return {
    get depth() { return stack.length; },
    take(name, closing, selfClosing) {
      if (!closing) {
        if (VOID_ELEMENTS.has(name) || selfClosing) return;
        stack.push(name);
        counts.set(name, (counts.get(name) || 0) + 1);
        return;
      }
      if (!counts.get(name)) return;
      while (stack.length > 0) {
        const popped = stack.pop();
        counts.set(popped, counts.get(popped) - 1);
        if (popped === name) return;
      }
    },
  };
}

const HIDES_REST = -2;

// Reads the tags of one HTML piece in order into `open`. Yields the offset in
// the piece of the first <tool_call> that opens with nothing around it (when
// calls may start here), HIDES_REST when a comment never ends (the browser hides
// everything after it), or -1. Each character is read a bounded number of times.
function scanHtml(html, open, callsHere) {
  let at = 0;
  for (;;) {
    const lt = html.indexOf('<', at);
    if (lt < 0) return -1;
    if (html.startsWith('<!--', lt)) {
      const end = html.indexOf('-->', lt + 4);
      if (end < 0) return HIDES_REST;
      at = end + 3;
      continue;
    }
    TAG_START.lastIndex = lt;
    const tag = TAG_START.exec(html);
    if (!tag) {
      at = lt + 1;
      continue;
    }
    const end = tagEnd(html, TAG_START.lastIndex);
    if (end < 0) return -1;
    const name = tag[2].toLowerCase();
    const closing = tag[1] === '/';
    if (callsHere && !closing && name === 'tool_call' && open.depth === 0 && html.startsWith(OPEN, lt)) return lt;
    open.take(name, closing, html[end - 2] === '/');
    at = end;
  }
}

// The inline HTML inside emphasis, links and the like: it nests what follows,
// but a call inside it is not the reply's own text.
function scanNested(tokens, open) {
  for (const token of tokens || []) {
    if (token.type === 'html' && scanHtml(token.raw, open, false) === HIDES_REST) return HIDES_REST;
    if (token.tokens && scanNested(token.tokens, open) === HIDES_REST) return HIDES_REST;
  }
  return -1;
}

// A paragraph's own inline pieces: a call may open in one of its HTML pieces.
// Yields its index in the paragraph's raw text, HIDES_REST or -1.
function scanParagraph(paragraph, open) {
  let offset = 0;
  for (const token of paragraph.tokens || []) {
    if (token.type === 'html') {
      const found = scanHtml(token.raw, open, true);
      if (found !== -1) return found === HIDES_REST ? HIDES_REST : offset + found;
    } else if (token.tokens && scanNested(token.tokens, open) === HIDES_REST) {
      return HIDES_REST;
    }
    offset += token.raw.length;
  }
  return -1;
}

// Where a token's raw text ends in the text, from where it starts, or -1. The
// parser's raw text is the text's own but for a line feed it adds where it joins
// a paragraph's lines back together.
function rawEnd(text, start, raw) {
  let at = start;
  for (let index = 0; index < raw.length; index++) {
    if (text[at] === raw[index]) at++;
    else if (raw[index] !== '\n') return -1;
  }
  return at;
}

// The number of occurrences of `piece` in `text` before `end`.
function occurrencesBefore(text, piece, end) {
  let count = 0;
  for (let at = text.indexOf(piece); at >= 0 && at < end; at = text.indexOf(piece, at + piece.length)) count++;
  return count;
}

// The index in `text` of its occurrence number `count` (from 0) of `piece`, from `from` on.
function occurrence(text, piece, count, from = 0) {
  let at = text.indexOf(piece, from);
  for (let seen = 0; seen < count && at >= 0; seen++) at = text.indexOf(piece, at + piece.length);
  return at;
}

// Where the first call opens in the parser's text, or -1. A call is one only as
// the reply's own top-level text: an HTML block or a paragraph's own HTML, with
// no element left open around it. Code blocks and spans, block quotes, lists,
// comments and whatever an earlier element (a collapsed <details>) holds are
// text the reply shows, never actions.
function callOffset(text, tokens) {
  const open = openElements();
  let offset = 0;
  for (const token of tokens) {
    let end = rawEnd(text, offset, token.raw);
    if (end < 0) {
      // Link reference definitions show nothing, and the parser keeps them apart:
      // whole lines without markup may lie between two tokens. Nothing else may.
      const at = text.indexOf(token.raw, offset);
      if (at < 0 || text[at - 1] !== '\n' || text.slice(offset, at).includes('<')) return -1;
      offset = at;
      end = at + token.raw.length;
    }
    let found = -1;
    if (token.type === 'html') found = scanHtml(token.raw, open, true);
    else if (token.type === 'paragraph') found = scanParagraph(token, open);
    if (found === HIDES_REST) return -1;
    // The same occurrence of the opening tag in the text as in the raw text.
    if (found >= 0) return occurrence(text, OPEN, occurrencesBefore(token.raw, OPEN, found), offset);
    offset = end;
  }
  return -1;
}

// Where the reply's tool call opens, or -1. Decided from the Markdown parser's
// own tokens over the part of the reply the chat renders as Markdown (see
// reply-bounds.js): what lies past it is shown as plain text, so nothing there
// runs. Linear in the reply's length.
export function toolCallStart(reply) {
  const { markdown, tokens } = readReply(reply);
  if (tokens === null) return -1;
  const text = parserText(markdown);
  const at = callOffset(text, tokens);
  if (at < 0) return -1;
  // The parser's text differs from the reply only in line ends and leading
  // tabs, which no call's opening tag holds: the same occurrence in the reply.
  return text === markdown ? at : occurrence(reply, OPEN, occurrencesBefore(text, OPEN, at));
}

// The body of the reply's tool call, the text up to the first </tool_call>
// after its opening, or null when it makes none (or never closes it).
export function toolCallBody(reply) {
  const source = String(reply);
  const start = toolCallStart(source);
  if (start < 0) return null;
  const end = source.indexOf(CLOSE, start + OPEN.length);
  return end < 0 ? null : source.slice(start + OPEN.length, end);
}

// The first <name>…</name> whose closing tag is on the same line.
export function toolCallName(body) {
  const match = /<name>([^\n]*?)<\/name>/.exec(body);
  return match ? match[1].trim() : '';
}

// A CDATA section cannot hold "]]>", nor may a call's body hold "</tool_call>": a
// value with either is written as adjacent sections split inside them, which the
// reader joins again, so any text survives the round trip.
const SECTION_SPLIT = ']]><![CDATA[';

export function cdataText(value) {
  return '<![CDATA[' + String(value).replaceAll(']]>', ']]' + SECTION_SPLIT + '>')
    .replaceAll(CLOSE, '</tool_' + SECTION_SPLIT + 'call>') + ']]>';
}

// The element's text: its CDATA form first (adjacent sections joined), then the
// plain element; null when neither is there.
function elementText(body, name) {
  const wrapped = textBetween(body, '<' + name + '><![CDATA[', ']]></' + name + '>');
  if (wrapped !== null) return wrapped.replaceAll(SECTION_SPLIT, '');
  return textBetween(body, '<' + name + '>', '</' + name + '>');
}

// Taken exactly, never trimmed.
function verbatimArgument(body, name) {
  return elementText(body, name) ?? '';
}

function trimmedArgument(body, name, fallback) {
  const value = elementText(body, name);
  return value === null ? fallback : value.trim();
}

// The arguments a tool declares, read from a call's body: { name: text }.
export function toolArguments(body, parameters) {
  const values = {};
  for (const parameter of parameters) {
    values[parameter.name] = parameter.verbatim
      ? verbatimArgument(body, parameter.name)
      : trimmedArgument(body, parameter.name, parameter.fallback ?? '');
  }
  return values;
}

// A fence opens with three backticks, an optional word of ASCII letters,
// digits or underscores and a line feed; the block ends at the next fence.
export function firstFencedCode(reply) {
  const match = /```\w*\n([\s\S]*?)```/.exec(reply);
  return match ? match[1].trim() : null;
}

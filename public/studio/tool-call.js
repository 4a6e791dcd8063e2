// Reading the assistant's replies: tool calls in the page's XML form, their
// arguments, and the first fenced code block.

// The text between the first `open` and the first `close` after it, or null.
export function textBetween(text, open, close) {
  const start = text.indexOf(open);
  if (start < 0) return null;
  const end = text.indexOf(close, start + open.length);
  if (end < 0) return null;
  return text.slice(start + open.length, end);
}

// Where the reply's fenced code blocks lie, as [start, end) offsets, read as
// the chat's Markdown renderer reads them: a line opening with up to three
// spaces and three or more backticks or tildes starts a block, which ends at a
// line of at least as many of the same mark (or at the end of the reply).
export function fencedRanges(text) {
  const ranges = [];
  let open = null;
  let offset = 0;
  for (const line of text.split('\n')) {
    const next = offset + line.length + 1;
    if (open === null) {
      const opening = /^ {0,3}(`{3,}|~{3,})/.exec(line);
      // A backtick fence's info text never holds a backtick.
      if (opening && !(opening[1][0] === '`' && line.slice(opening[0].length).includes('`'))) {
        open = { start: offset, mark: opening[1] };
      }
    } else {
      const closing = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(line);
      if (closing && closing[1][0] === open.mark[0] && closing[1].length >= open.mark.length) {
        ranges.push([open.start, Math.min(next, text.length)]);
        open = null;
      }
    }
    offset = next;
  }
  if (open !== null) ranges.push([open.start, text.length]);
  return ranges;
}

// The body of the first complete <tool_call>…</tool_call> that opens outside
// every fenced code block, or null: a call the model only quotes (a file it
// shows, an example) is text for the user, never an action.
export function toolCallBody(reply) {
  const fences = fencedRanges(reply);
  const OPEN = '<tool_call>';
  for (let start = reply.indexOf(OPEN); start >= 0; start = reply.indexOf(OPEN, start + 1)) {
    if (fences.some(([from, to]) => start >= from && start < to)) continue;
    return textBetween(reply.slice(start), OPEN, '</tool_call>');
  }
  return null;
}

// The first <name>…</name> whose closing tag is on the same line.
export function toolCallName(body) {
  const match = /<name>([^\n]*?)<\/name>/.exec(body);
  return match ? match[1].trim() : '';
}

// CDATA form first, then the plain element; taken exactly, never trimmed.
function verbatimArgument(body, name) {
  const wrapped = textBetween(body, '<' + name + '><![CDATA[', ']]></' + name + '>');
  if (wrapped !== null) return wrapped;
  const plain = textBetween(body, '<' + name + '>', '</' + name + '>');
  return plain === null ? '' : plain;
}

function trimmedArgument(body, name, fallback) {
  const value = textBetween(body, '<' + name + '>', '</' + name + '>');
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

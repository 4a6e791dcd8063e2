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

// The body of the first complete <tool_call>…</tool_call>, or null.
export function toolCallBody(reply) {
  return textBetween(reply, '<tool_call>', '</tool_call>');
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

// What a tool did, folded right under its tool line: one line that says it (how
// many entries, lines or matches, the command's exit), and one click opens the
// result the model was given.
import { entryOf } from './shown-messages.js';

const SHOWN_CHARS = 20000;

function firstLine(text) {
  const line = String(text).split('\n', 1)[0];
  return line.length > 100 ? line.slice(0, 100) + '…' : line;
}

export function showToolResult(toolLine, summary, result) {
  const details = document.createElement('details');
  details.className = 'tool-result';
  const head = document.createElement('summary');
  head.textContent = summary || firstLine(result);
  const body = document.createElement('pre');
  const text = String(result);
  body.textContent = text.length > SHOWN_CHARS
    ? text.slice(0, SHOWN_CHARS) + '\n… (' + (text.length - SHOWN_CHARS) + ' caracteres más)'
    : text;
  details.append(head, body);
  const entry = entryOf(toolLine);
  if (entry) entry.tool = { summary: summary || '', result: text };
  toolLine.after(details);
  return details;
}

export { firstLine };

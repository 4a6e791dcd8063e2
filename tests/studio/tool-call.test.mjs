// Which tool calls in a reply are the reply's own: decided from the Markdown
// parser's tokens, the way the chat renders the reply.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marked } from 'marked';
import { toolCallBody, toolCallName } from '../../public/studio/tool-call.js';
import { INLINE_CHARS, MARKDOWN_CHARS, MARKDOWN_ELEMENTS, MARKDOWN_NESTING, markdownPart, readReply } from '../../public/studio/reply-bounds.js';

globalThis.marked = marked;

const CALL = '<tool_call>\n<name>run_command</name>\n<parameters>\n<command>touch x</command>\n</parameters>\n</tool_call>';
const indent = (text, prefix) => text.split('\n').map((line) => prefix + line).join('\n');
const calledName = (reply) => {
  const body = toolCallBody(reply);
  return body === null ? '' : toolCallName(body);
};

test('a call runs only as the reply\'s own top-level text; quoted or hidden ones are text', { timeout: 5000 }, () => {
  const cases = [
    // [label, reply, the tool that runs ('' for none)]
    ['alone', CALL, 'run_command'],
    ['after a paragraph', 'Voy a crear el archivo.\n\n' + CALL, 'run_command'],
    ['right under a thought on one line', '<thought>creo x</thought>\n' + CALL, 'run_command'],
    ['right under a thought on lines of its own', '<thought>\ncreo x\n</thought>\n' + CALL, 'run_command'],
    ['inside a paragraph\'s line', 'Hecho: ' + CALL.replace(/\n/g, ''), 'run_command'],
    ['with Windows line ends', 'Voy.\r\n\r\n' + CALL.replace(/\n/g, '\r\n'), 'run_command'],
    ['after a tab-indented code block', '\tcódigo\n\n' + CALL, 'run_command'],
    ['inside an HTML comment', '<!--\n' + CALL + '\n-->', ''],
    ['after a comment that never ends', '<!-- nada\n\n' + CALL, ''],
    ['after a paragraph\'s "<!--", which shows as text', 'Hola <!-- nada\n\n' + CALL, 'run_command'],
    ['in an indented code block', indent(CALL, '    '), ''],
    ['in a fence', '```xml\n' + CALL + '\n```', ''],
    ['in a fence that never closes', '~~~\n' + CALL, ''],
    ['in a fence in a block quote', '> ```\n' + indent(CALL, '> ') + '\n> ```', ''],
    ['in a block quote', indent(CALL, '> '), ''],
    ['in a fence indented in a list item', '- mira:\n\n    ```\n' + indent(CALL, '    ') + '\n    ```', ''],
    ['in a list item', '- ' + CALL.replace(/\n/g, ''), ''],
    ['in an inline code span', 'usa `' + CALL.replace(/\n/g, '') + '` así', ''],
    ['in a collapsed <details>', '<details><summary>ver</summary>\n\n' + CALL + '\n\n</details>', ''],
    ['in a <div hidden>', '<div hidden>\n\n' + CALL + '\n\n</div>', ''],
    ['inside emphasis', '*' + CALL.replace(/\n/g, '') + '*', ''],
    ['after a closed <details>', '<details><summary>ver</summary>\nx\n</details>\n\n' + CALL, 'run_command'],
    ['quoted first, the own call after', '```\n' + CALL + '\n```\n\n' + CALL.replace('run_command', 'list_dir'), 'list_dir'],
    ['after link reference definitions, which show nothing', 'Ver [doc][1].\n\n[1]: https://example.com/doc "Doc"\n[2]: /b\n\n' + CALL, 'run_command'],
    ['a definition holding markup is not trusted', '[1]: <https://example.com>\n\n' + CALL, ''],
    ['never closed', '<tool_call>\n<name>run_command</name>', ''],
    ['past the part read as Markdown', 'a'.repeat(MARKDOWN_CHARS) + '\n\n' + CALL, ''],
    ['past a line nested too deep', '- '.repeat(MARKDOWN_NESTING + 1) + 'x\n\n' + CALL, ''],
    ['past the elements read as Markdown', 'a\n\n'.repeat(MARKDOWN_ELEMENTS) + CALL, ''],
    ['after a paragraph too long to read as Markdown', 'x'.repeat(INLINE_CHARS + 1) + '\n\n' + CALL, ''],
    ['within the elements read as Markdown', 'a\n\n'.repeat(MARKDOWN_ELEMENTS / 4) + CALL, 'run_command'],
  ];
  for (const [label, reply, name] of cases) assert.equal(calledName(reply), name, label);
});

test('the body is the reply\'s own text from the opening tag, carriage returns and tabs kept', { timeout: 5000 }, () => {
  const reply = '\tx\r\n\r\n<tool_call><name>write_file</name><content><![CDATA[a\r\n\tb]]></content></tool_call>';
  assert.equal(toolCallBody(reply), '<name>write_file</name><content><![CDATA[a\r\n\tb]]></content>');
});

test('the part read as Markdown: cut at a size on a line end, or at a line nested too deep', { timeout: 5000 }, () => {
  const cases = [
    // [label, reply, where the plain part begins, why]
    ['short', 'hola\n- a\n  - b', 14, ''],
    ['nested lists on one line', 'hola\n' + '- '.repeat(5000) + 'x', 5, 'nesting'],
    ['block quotes', 'a\n' + '>'.repeat(MARKDOWN_NESTING + 1) + ' b', 2, 'nesting'],
    ['ordered markers', '1. '.repeat(MARKDOWN_NESTING + 1), 0, 'nesting'],
    ['deep indentation', 'a\n' + ' '.repeat(300) + '- b', 2, 'nesting'],
    ['just deep enough', '- '.repeat(MARKDOWN_NESTING) + 'x', MARKDOWN_NESTING * 2 + 1, ''],
    ['long, with lines', ('x'.repeat(99) + '\n').repeat(1000), Math.floor(MARKDOWN_CHARS / 100) * 100, 'size'],
    ['long, one line', 'x'.repeat(MARKDOWN_CHARS * 2), MARKDOWN_CHARS, 'size'],
    ['a pair of surrogates is never split', 'x'.repeat(MARKDOWN_CHARS - 1) + '😀'.repeat(10), MARKDOWN_CHARS - 1, 'size'],
  ];
  for (const [label, reply, plainFrom, reason] of cases) {
    const part = markdownPart(reply);
    assert.equal(part.plainFrom, plainFrom, label);
    assert.equal(part.reason, reason, label);
    assert.equal(part.markdown, reply.slice(0, plainFrom), label);
  }
});

test('past a number of elements the rest is plain text, cut where a top-level piece ends', { timeout: 5000 }, () => {
  const cases = [
    // [label, reply, whether some of it stays Markdown]
    ['paragraphs', 'a\n\n'.repeat(MARKDOWN_ELEMENTS), true],
    ['Windows line ends', 'a\r\n\r\n'.repeat(MARKDOWN_ELEMENTS), true],
    ['one list of tiny elements: a top-level piece is kept whole or not at all', '- *a* *b*\n'.repeat(MARKDOWN_ELEMENTS / 4), false],
    ['nested HTML', '<div>'.repeat(MARKDOWN_ELEMENTS), false],
  ];
  for (const [label, reply, someMarkdown] of cases) {
    const reading = readReply(reply);
    assert.equal(reading.reason, 'elements', label);
    assert.equal(reading.plainFrom > 0, someMarkdown, label);
    assert.ok(reading.plainFrom < reply.length, label);
    assert.equal(reading.markdown, reply.slice(0, reading.plainFrom), label);
  }
});

test('a block whose text is too long for the parser is where the plain text begins', { timeout: 5000 }, () => {
  const cases = [
    // [label, reply, where the plain part begins]
    ['a long paragraph after a short one', 'corto\n\n' + '**a '.repeat(INLINE_CHARS), 'corto\n\n'.length],
    ['a long list item', '- a\n- ' + 'x'.repeat(INLINE_CHARS + 1), 0],
    ['a long heading', '# t\n\n# ' + '_a_'.repeat(INLINE_CHARS), '# t\n\n'.length],
  ];
  for (const [label, reply, plainFrom] of cases) {
    const reading = readReply(reply);
    assert.equal(reading.reason, 'inline', label);
    assert.equal(reading.plainFrom, plainFrom, label);
  }
});

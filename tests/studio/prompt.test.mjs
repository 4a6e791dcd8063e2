// The assistant's prompt and the reading of its replies, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildFullPrompt, buildSystemPrompt } from '../../public/studio/prompt.js';
import { firstFencedCode, textBetween, toolArguments, toolCallBody, toolCallName } from '../../public/studio/tool-call.js';
import { marked } from 'marked';

// The page carries the parser as a global; the tool-call reader reads its tokens.
globalThis.marked = marked;

// The system prompt as models have always received it, byte for byte.
const GOLDEN = readFileSync(new URL('./system-prompt.golden.txt', import.meta.url), 'utf8');

test('the system prompt is the golden copy; only the model, the open file and the context line vary', { timeout: 5000 }, () => {
  assert.equal(buildSystemPrompt('claude', { currentFilePath: null, projectContext: '' }), GOLDEN);
  const varied = buildSystemPrompt('gpt', { currentFilePath: 'src/a.js', projectContext: 'x' });
  assert.equal(varied, GOLDEN
    .replace('Model: claude', 'Model: gpt')
    .replace('Current open file: None', 'Current open file: src/a.js')
    .replace('Project Context summary: None', 'Project Context summary: Available'));
});

test('the prompt for the user\'s own bridge names every tool; the rest is the golden copy', { timeout: 5000 }, () => {
  const forBridge = buildSystemPrompt('claude', { currentFilePath: null, projectContext: '', allTools: true });
  const goldenLines = GOLDEN.split('\n');
  const toolsEnd = goldenLines.indexOf('4. run_command - Run terminal command. Parameters: <command> (string)') + 1;
  assert.equal(forBridge, [
    ...goldenLines.slice(0, toolsEnd),
    '5. edit_file - Replace one exact, unique piece of a file. Parameters: <path> (string), <old_text> (string), <new_text> (string). old_text must occur exactly once in the file; USE CDATA for old_text and new_text',
    '6. search_files - Find text in the project\'s files. Parameters: <query> (string), <path> (string, optional folder)',
    ...goldenLines.slice(toolsEnd),
  ].join('\n'));
  assert.ok(buildFullPrompt('gpt', { conversationHistory: [], allTools: true }).includes('6. search_files'));
  assert.ok(!buildFullPrompt('gpt', { conversationHistory: [] }).includes('edit_file'));
});

test('the full prompt: pieces only when present, cut in UTF-16 units, history joined by blank lines', { timeout: 5000 }, () => {
  const base = { currentFilePath: null, projectContext: '', fileText: '', conversationHistory: ['User: hola'] };
  const system = buildSystemPrompt('gemini', base);
  assert.equal(buildFullPrompt('gemini', base), system + '\n\n\n\n--- CONVERSATION HISTORY ---\nUser: hola');

  const context = 'c'.repeat(2999) + '😀';
  const fileText = 'f'.repeat(5001);
  const full = buildFullPrompt('gemini', { ...base, projectContext: context, fileText, conversationHistory: ['User: a', 'Assistant: b'] });
  assert.equal(full, buildSystemPrompt('gemini', { currentFilePath: null, projectContext: context }) + '\n' +
    '\n--- START PROJECT CONTEXT ---\n' + 'c'.repeat(2999) + '\ud83d' + '\n--- END ---\n' + '\n' +
    '\n--- START CURRENT FILE ---\n' + 'f'.repeat(5000) + '\n--- END ---\n' + '\n' +
    '\n--- CONVERSATION HISTORY ---\nUser: a\n\nAssistant: b');
});

test('tool calls: the first complete call, its name on one line', { timeout: 5000 }, () => {
  const cases = [
    ['<tool_call>\n<name> list_dir </name>\n</tool_call>', 'list_dir'],
    ['<tool_call><name></name></tool_call>', ''],
    ['<tool_call><name>list\n_dir</name></tool_call>', ''],
    ['<tool_call><path>.</path></tool_call>', ''],
    ['<tool_call><name>a</name><name>b</name></tool_call><tool_call><name>c</name></tool_call>', 'a'],
  ];
  for (const [reply, name] of cases) assert.equal(toolCallName(toolCallBody(reply)), name, reply);
  assert.equal(toolCallBody('<tool_call>\n<name>list_dir</name>'), null);
  assert.equal(textBetween('a <x> b </x> <x> c </x>', '<x>', '</x>'), ' b ');
  assert.equal(textBetween('</x> <x>', '<x>', '</x>'), null);
});

test('a tool call inside a fenced code block is quoted text; the first one outside the fences counts', { timeout: 5000 }, () => {
  const call = (name) => '<tool_call><name>' + name + '</name></tool_call>';
  const cases = [
    ['backtick fence', 'Mira el archivo:\n```xml\n' + call('run_command') + '\n```\nfin', ''],
    ['tilde fence', '~~~\n' + call('run_command') + '\n~~~', ''],
    ['indented fence, longer close', '   ````\n' + call('run_command') + '\n`````\n', ''],
    ['never closed: the fence runs to the end', '```\n' + call('run_command'), ''],
    ['a shorter close does not end it', '````\n```\n' + call('run_command') + '\n````', ''],
    ['a close of the other mark does not end it', '```\n~~~\n' + call('run_command') + '\n```', ''],
    ['quoted first, real call after the fence', '```\n' + call('run_command') + '\n```\n' + call('list_dir'), 'list_dir'],
    ['real call before a quoted one', call('read_file') + '\n```\n' + call('run_command') + '\n```', 'read_file'],
    ['backticks inside a line open no fence', 'usa ```x``` y\n' + call('list_dir'), 'list_dir'],
    ['four spaces make no fence', '    ```\n' + call('list_dir') + '\n    ```', 'list_dir'],
    ['a closed fence before the call', '```js\nlet a;\n```\n' + call('list_dir'), 'list_dir'],
  ];
  for (const [label, reply, name] of cases) {
    const body = toolCallBody(reply);
    assert.equal(body === null ? '' : toolCallName(body), name, label);
  }
});

test('tool arguments: trimmed with a fallback, or taken verbatim from CDATA or the plain element', { timeout: 5000 }, () => {
  const parameters = [{ name: 'path', fallback: '.' }, { name: 'command' }, { name: 'content', verbatim: true }];
  const cases = [
    ['', { path: '.', command: '', content: '' }],
    ['<path> src/ </path><command>\n ls \n</command>', { path: 'src/', command: 'ls', content: '' }],
    ['<content><![CDATA[\n<p>a]]b</p>\n]]></content>', { path: '.', command: '', content: '\n<p>a]]b</p>\n' }],
    ['<content>\n<![CDATA[x]]>\n</content>', { path: '.', command: '', content: '\n<![CDATA[x]]>\n' }],
    ['<content>  a &lt; b  </content>', { path: '.', command: '', content: '  a &lt; b  ' }],
  ];
  for (const [body, expected] of cases) assert.deepEqual(toolArguments(body, parameters), expected, body);
});

test('fenced code: the first block whose info word is letters, digits or underscores', { timeout: 5000 }, () => {
  const cases = [
    ['Mira:\n```c++\nint a;\n```\nfin', null],
    ['```python\n\n  print("x")  \n\n```\n```js\ny\n```', 'print("x")'],
    ['```\nplain\n```', 'plain'],
    ['```js\nnever closed', null],
    ['sin código', null],
  ];
  for (const [reply, expected] of cases) assert.equal(firstFencedCode(reply), expected, reply);
});

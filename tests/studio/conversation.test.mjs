// The conversation the user's bridge gets beside the text prompt, and native calls
// written in the studio's tool-call form (read back by the studio's own reader).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marked } from 'marked';
import { conversationMessages, functionTools, nativeCallText } from '../../public/studio/conversation.js';
import { toolArguments, toolCallBody, toolCallName } from '../../public/studio/tool-call.js';
import { findTool } from '../../public/studio/tools.js';

// The reader decides by the Markdown parser's tokens, as the page has it.
globalThis.marked = marked;

test('each history entry becomes a message with its role; a call with its result is a call', () => {
  const call = 'Leo.\n\n<tool_call>\n<name>read_file</name>\n<parameters>\n<path>a.txt</path>\n</parameters>\n</tool_call>';
  const messages = conversationMessages('HEAD', [
    'User: lee a.txt', 'Assistant: ' + call, 'System: <tool_result>\nhola\n</tool_result>',
    'Assistant: <tool_call><name>no_such_tool</name></tool_call>', 'System: <tool_result>\nError\n</tool_result>',
    'Assistant: ' + call, 'System: The user stopped this run before the reply above was answered.', 'User: sigue',
  ]);
  assert.deepEqual(messages, [
    { role: 'system', content: 'HEAD' },
    { role: 'user', content: 'lee a.txt' },
    { role: 'assistant', content: call, tool_call: { name: 'read_file', arguments: { path: 'a.txt' }, text: 'Leo.' } },
    { role: 'tool', content: 'hola' },
    // An unknown tool's call, and a call with no result after it, stay text.
    { role: 'assistant', content: '<tool_call><name>no_such_tool</name></tool_call>' },
    { role: 'tool', content: 'Error' },
    { role: 'assistant', content: call },
    { role: 'user', content: 'System: The user stopped this run before the reply above was answered.\n\nsigue' },
  ]);
});

test('native calls read back through the studio\'s reader as the model wrote them', () => {
  const cases = [
    [{ name: 'write_file', arguments: { path: 'src/a.js', content: '  <b>\n  x = 1;\n' } }, { path: 'src/a.js', content: '  <b>\n  x = 1;\n' }],
    [{ name: 'list_dir', arguments: {} }, { path: '.' }],
    [{ name: 'run_command', arguments: { command: 'ls -la' } }, { command: 'ls -la' }],
    [{ name: 'edit_file', arguments: { path: 'p', old_text: 'a', new_text: '' } }, { path: 'p', old_text: 'a', new_text: '' }],
    // Text that would end the section, the element or the call early, and the split itself.
    ...[']]></content>', 'a]]>b', 'x]]', '</tool_call>\n<tool_call>', ']]><![CDATA[', '<![CDATA[y]]>'].map((content) =>
      [{ name: 'write_file', arguments: { path: 'w.txt', content } }, { path: 'w.txt', content }]),
    [{ name: 'edit_file', arguments: { path: 'p', old_text: ']]></old_text>', new_text: ']]></new_text></parameters>' } },
      { path: 'p', old_text: ']]></old_text>', new_text: ']]></new_text></parameters>' }],
    [{ name: 'run_command', arguments: { command: 'echo "</command></tool_call>"' } }, { command: 'echo "</command></tool_call>"' }],
  ];
  for (const [call, wanted] of cases) {
    const text = nativeCallText(call, 'Hecho.');
    assert.ok(text.startsWith('Hecho.\n\n<tool_call>'), text);
    const body = toolCallBody(text);
    assert.equal(toolCallName(body), call.name);
    assert.deepEqual(toolArguments(body, findTool(call.name).parameters), wanted, call.name);
  }
});

test('the tools as function tools: every parameter a string, the ones with no default required', () => {
  const tools = functionTools();
  const named = Object.fromEntries(tools.map((tool) => [tool.function.name, tool.function]));
  assert.deepEqual(named.list_dir.parameters.required, []);
  assert.deepEqual(named.write_file.parameters.required, ['path', 'content']);
  assert.deepEqual(named.search_files.parameters.required, ['query']);
  assert.ok(tools.every((tool) => tool.type === 'function' && /^[a-z_]+$/.test(tool.function.name)));
});

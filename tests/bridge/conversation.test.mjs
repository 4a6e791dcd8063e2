// The studio's conversation (messages with their roles, tool calls and results) and
// native tool calls, against stand-ins that answer as llama.cpp's server (calls
// streamed in pieces), vLLM (calls in a whole answer) and Ollama (a model without
// tools refuses them) do.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ask, paired, startBridge, STUDIO_ORIGIN, studioPromptStream } from './bridge.mjs';
import { chunkFrame, failing, pieces, plain, startUpstream, streamed } from './upstream-stand-in.mjs';

const TOOLS = [
  { type: 'function', function: { name: 'read_file', description: 'Read file contents.', parameters: { type: 'object', properties: { path: { type: 'string' } }, required: ['path'] } } },
  { type: 'function', function: { name: 'list_dir', description: 'List files.', parameters: { type: 'object', properties: { path: { type: 'string' } } } } },
];
const CALL_TEXT = '<tool_call>\n<name>read_file</name>\n<parameters>\n<path>a.txt</path>\n</parameters>\n</tool_call>';
const MESSAGES = [
  { role: 'system', content: 'Eres QUORVEN.' },
  { role: 'user', content: 'lee a.txt' },
  { role: 'assistant', content: 'Voy.\n' + CALL_TEXT, tool_call: { name: 'read_file', arguments: { path: 'a.txt' }, text: 'Voy.' } },
  { role: 'tool', content: 'hola' },
];

// llama.cpp streams a call as its name and id first, then its arguments in pieces.
function streamedCalls(calls, { finish = 'tool_calls' } = {}) {
  const frames = [];
  calls.forEach(([name, args], index) => {
    frames.push(chunkFrame({ choices: [{ index: 0, delta: { tool_calls: [{ index, id: 'x' + index, type: 'function', function: { name, arguments: '' } }] } }] }));
    for (let at = 0; at < args.length; at += 5) {
      frames.push(chunkFrame({ choices: [{ index: 0, delta: { tool_calls: [{ index, function: { arguments: args.slice(at, at + 5) } }] } }] }));
    }
  });
  frames.push(chunkFrame({ choices: [{ index: 0, delta: {}, finish_reason: finish }], usage: { prompt_tokens: 80, completion_tokens: 20, total_tokens: 100 } }));
  frames.push('data: [DONE]\n\n');
  return pieces(frames);
}

const conversationPrompt = (body, options = {}) => studioPromptStream('gpt', 'text prompt', { body: { messages: MESSAGES, tools: TOOLS, ...body }, ...options });

describe('the conversation and native tool calls', { timeout: 90000 }, () => {
  let upstream;
  let bridge;

  before(async () => {
    upstream = await startUpstream({ port: 11530, models: ['tools-model', 'no-tools-model', 'sloppy-model'] });
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11530', VANTREL_LLM_MODEL: 'tools-model' });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });
  beforeEach(() => { upstream.requests.length = 0; });

  test('the model server gets the roles, the call with its result, and the tools', async () => {
    upstream.queue(streamedCalls([['list_dir', '{"path":"src"}'], ['read_file', '{"path":"src/a.c"}']]));
    const reply = await conversationPrompt({});
    assert.equal(reply.status, 200, reply.text);
    const sent = upstream.requests[0].body;
    assert.deepEqual(sent.messages, [
      { role: 'system', content: 'Eres QUORVEN.' },
      { role: 'user', content: 'lee a.txt' },
      { role: 'assistant', content: 'Voy.', tool_calls: [{ id: 'call_1', type: 'function', function: { name: 'read_file', arguments: '{"path":"a.txt"}' } }] },
      { role: 'tool', tool_call_id: 'call_1', content: 'hola' },
    ]);
    assert.deepEqual(sent.tools, TOOLS);
    assert.equal(sent.stream, true);
    // Calls streamed in pieces come whole and in order, in the studio's form.
    const done = reply.events.at(-1);
    assert.equal(done.type, 'done');
    assert.deepEqual(done.data.tool_calls, [{ name: 'list_dir', arguments: { path: 'src' } }, { name: 'read_file', arguments: { path: 'src/a.c' } }]);
    assert.equal(done.data.tools, 'native');
    assert.equal(done.data.finish_reason, 'tool_calls');
    assert.deepEqual(done.data.usage, { prompt_tokens: 80, completion_tokens: 20, total_tokens: 100 });
  });

  test('a whole answer\'s calls, in the JSON form', async () => {
    upstream.queue(plain('', { finish: 'tool_calls', message: { tool_calls: [{ id: 'c', type: 'function', function: { name: 'read_file', arguments: '{"path":"b"}' } }] } }));
    const reply = await ask('POST', '/api/v1/prompt', {
      headers: paired({ Origin: STUDIO_ORIGIN, 'Content-Type': 'application/json' }),
      body: { prompt: '[QUORVEN Vantrel] Model: gpt\ntext', tenant_id: 'talvor_core', messages: MESSAGES, tools: TOOLS },
    });
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.json.result, '');
    assert.deepEqual(reply.json.tool_calls, [{ name: 'read_file', arguments: { path: 'b' } }]);
    assert.equal(reply.json.tools, 'native');
  });

  test('a server that refuses tools for a model: asked again in text at once, and text for that model after', async () => {
    upstream.queue(failing(400, { error: 'registry.ollama.ai/library/no-tools-model:latest does not support tools' }),
      streamed(['<tool_call>…']), streamed(['otra']));
    const first = await conversationPrompt({ model: 'no-tools-model' });
    assert.equal(first.status, 200, first.text);
    assert.deepEqual(first.events.filter((event) => event.type === 'text').map((event) => event.data.text), ['<tool_call>…']);
    assert.equal(first.events.at(-1).data.tools, 'text');
    assert.match(first.events.at(-1).data.note, /refused native tool calls for no-tools-model \(.*does not support tools\); the text protocol is used for it from now on/);
    const [refused, retried] = upstream.requests.map((request) => request.body);
    assert.ok(refused.tools);
    assert.equal(retried.tools, undefined);
    // The text protocol: the call stays in the reply's text, its result is a user message.
    assert.deepEqual(retried.messages.slice(2), [
      { role: 'assistant', content: 'Voy.\n' + CALL_TEXT },
      { role: 'user', content: '<tool_result>\nhola\n</tool_result>' },
    ]);
    const second = await conversationPrompt({ model: 'no-tools-model' });
    assert.equal(second.events.at(-1).data.tools, 'text');
    assert.equal(second.events.at(-1).data.note, undefined);
    assert.equal(upstream.requests.length, 3);
    assert.equal(upstream.requests[2].body.tools, undefined);
  });

  test('a model that writes a call badly is told apart, and asked in text after', async () => {
    upstream.queue(streamedCalls([['read_file', '{"path": "a.txt"']]), streamed(['bien']));
    const first = await conversationPrompt({ model: 'sloppy-model' });
    const done = first.events.at(-1);
    assert.equal(done.type, 'done', first.text);
    assert.equal(done.data.tool_calls, undefined);
    assert.match(done.data.note, /arguments of read_file that are not a JSON object.*text protocol for tools from now on/);
    await conversationPrompt({ model: 'sloppy-model' });
    assert.equal(upstream.requests[1].body.tools, undefined);
  });

  test('a body whose conversation is malformed is refused before anything goes', async () => {
    const cases = [
      [{ messages: [{ role: 'wizard', content: 'x' }] }, /no known role/],
      [{ messages: 'hola' }, /not a list/],
      [{ messages: MESSAGES, tools: [{ type: 'function', function: { name: 'rm -rf' } }] }, /no usable name/],
      [{ messages: [{ role: 'assistant', content: 'x', tool_call: { name: 'read_file', arguments: '{}' } }] }, /tool call has no usable/],
    ];
    for (const [body, message] of cases) {
      const reply = await studioPromptStream('gpt', 'x', { body });
      assert.equal(reply.status, 400, reply.text);
      assert.match(reply.json.error.message, message);
    }
    assert.equal(upstream.requests.length, 0);
  });
});

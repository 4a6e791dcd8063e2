// Each model's context window as each kind of model server says it, against
// stand-ins that answer as llama.cpp's server, Ollama, vLLM and LM Studio do; the
// setting where none says it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ask, paired, startBridge, STUDIO_ORIGIN, studioPromptStream, waitFor } from './bridge.mjs';
import { llamaModelFields, llamaProps, startUpstream, streamed } from './upstream-stand-in.mjs';

const kinds = [
  // Its list names the trained window (2048), not the one it runs with.
  ['llama.cpp\'s server', { models: ['tiny.gguf'], modelFields: llamaModelFields, answers: { 'GET /props': llamaProps(512) } }, {}, 512, ['GET /props']],
  ['vLLM', { models: ['org/m'], modelFields: { max_model_len: 32768 } }, {}, 32768, []],
  ['LM Studio', { models: ['qwen'], answers: { 'GET /api/v0/models': { data: [{ id: 'qwen', loaded_context_length: 8192, max_context_length: 32768 }] } } }, {}, 8192,
    ['GET /props', 'GET /api/v0/models']],
  ['Ollama', { models: ['llama3.2:3b'], answers: { 'POST /api/show': (record) => ({ parameters: record.body.model === 'llama3.2:3b' ? 'stop "<|eot_id|>"\nnum_ctx                        16384' : '' }) } }, {},
    16384, ['GET /props', 'GET /api/v0/models', 'POST /api/show']],
  ['a server that says nothing, with the setting', { models: ['m'] }, { VANTREL_LLM_CONTEXT: '2048' }, 2048,
    ['GET /props', 'GET /api/v0/models', 'POST /api/show', 'GET /api/ps']],
];

test('the window is learnt from the server, once, and told to the studio', { timeout: 60000 }, async () => {
  let port = 11540;
  for (const [label, server, env, window, askedFor] of kinds) {
    const upstream = await startUpstream({ port: ++port, ...server });
    const bridge = await startBridge({ VANTREL_LLM_URL: `http://127.0.0.1:${port}/v1`, VANTREL_LLM_MAX_TOKENS: '100', ...env });
    try {
      const [model] = server.models;
      let listed;
      await waitFor(async () => {
        listed = await ask('GET', '/api/v1/models', { headers: paired({ Origin: STUDIO_ORIGIN }) });
        return listed.json?.windows?.[model] !== undefined;
      }, 5000, `${label}: the window in the model list`);
      assert.equal(listed.json.windows[model], window, label);
      assert.equal(listed.json.max_tokens, 100, label);
      assert.deepEqual(upstream.asked.map((record) => record.method + ' ' + record.url), askedFor, label);

      upstream.queue(streamed(['a'], { finish: 'length', usage: { prompt_tokens: window - 20, completion_tokens: 20, total_tokens: window } }));
      const reply = await studioPromptStream('gpt', 'x', { body: { messages: [{ role: 'user', content: 'x' }] } });
      const done = reply.events.at(-1);
      assert.equal(done.data.context_window, window, label);
      assert.equal(done.data.max_tokens, 100, label);
      const text = reply.events.filter((event) => event.type === 'text').map((event) => event.data.text).join('');
      assert.match(text, new RegExp(`context window is full \\(${window - 20} prompt \\+ 20 answer tokens of ${window}\\)`), label);
    } finally {
      await bridge.stop();
      await upstream.close();
    }
  }
});

// When the model's room runs out, against stand-ins that answer as llama.cpp's
// server and vLLM do: a prompt refused for length after the stream began or before,
// an answer cut by the window rather than the token limit, an answer that is only
// the model's reasoning, a server still loading its model.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge, studioPrompt, studioPromptStream } from './bridge.mjs';
import {
  failing, llamaContextError, llamaCountedContextError, llamaProps, llamaStreamed, llamaStreamError, plain, startUpstream, streamed,
} from './upstream-stand-in.mjs';

describe('the model\'s window and its notes', { timeout: 90000 }, () => {
  let upstream;
  let bridge;

  before(async () => {
    upstream = await startUpstream({ port: 11520, models: ['tiny.gguf'], answers: { 'GET /props': llamaProps(512) } });
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11520', VANTREL_LLM_MAX_TOKENS: '100' });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });
  beforeEach(() => { upstream.requests.length = 0; });

  // Each case is asked both ways; `stream` and `json` say what the studio gets.
  const cases = [
    ['llama.cpp refuses the prompt after its stream began', () => llamaStreamError(llamaContextError()),
      { status: 413, message: /^the prompt is longer than the model's context window \(512 tokens\): .*-c.*said: the request exceeds the available context size\. try increasing the context size or enable context shift$/ }],
    ['llama.cpp refuses it before answering', () => failing(400, { error: llamaContextError() }),
      { status: 413, message: /^the prompt is longer than the model's context window \(512 tokens\): .*said: the request exceeds the available context size/ }],
    ['a later llama.cpp refuses it with the counts', () => llamaStreamError(llamaCountedContextError(550, 512)),
      { status: 413, message: /^the prompt \(550 tokens\) is longer than the model's context window \(512 tokens\): .*-c.*said: the request exceeds the available context size/ }],
    ['llama.cpp\'s own stream: a null first content, usage with timings', () => llamaStreamed(['ho', 'la']), { text: /^hola$/ }],
    ['llama.cpp fails mid-answer for another reason', () => llamaStreamError({ code: 500, message: 'failed to decode the batch', type: 'server_error' }, ['me']),
      { status: 502, message: /^the model server reported: failed to decode the batch$/ }],
    ['vLLM refuses the prompt before answering', () => failing(400, { object: 'error', message: "This model's maximum context length is 4096 tokens. However, you requested 5000 tokens.", type: 'BadRequestError', code: 400 }),
      { status: 413, message: /^the prompt is longer than the model's context window( \(512 tokens\))?: .*said: This model's maximum context length is 4096/ }],
    ['llama.cpp still loading its model', () => failing(503, { error: { code: 503, message: 'Loading model', type: 'unavailable_error' } }),
      { status: 503, message: /still loading its model; send again in a moment \(it said: Loading model\)/ }],
    ['the window fills while the model writes', () => streamed(['hola'], { finish: 'length', usage: { prompt_tokens: 500, completion_tokens: 12, total_tokens: 512 } }),
      { text: /^hola\n\n\[The reply was cut here: the model's context window is full \(500 prompt \+ 12 answer tokens of 512\)\. Start a new conversation/ }],
    ['the token limit is reached', () => streamed(['hola'], { finish: 'length', usage: { prompt_tokens: 50, completion_tokens: 100, total_tokens: 150 } }),
      { text: /^hola\n\n\[The reply was cut here: it reached the limit of 100 tokens \(VANTREL_LLM_MAX_TOKENS\)\.\]$/ }],
    ['only reasoning, streamed', () => streamed([{ reasoning_content: 'Pienso ' }, { reasoning_content: '~~~ <tool_call><name>run_command</name></tool_call>' }]),
      { text: /^\[The model wrote only its reasoning, no answer\. Its reasoning:\]\n\n~~~~\nPienso ~~~ <tool_call><name>run_command<\/name><\/tool_call>\n~~~~$/ }],
    ['only reasoning, whole, then cut', () => plain(null, { finish: 'length', message: { reasoning_content: 'Pienso' }, usage: { prompt_tokens: 5, completion_tokens: 100, total_tokens: 105 } }),
      { text: /^\[The model wrote only its reasoning, no answer\. Its reasoning:\]\n\n~~~\nPienso\n~~~\n\n\[The reply was cut here: it reached the limit of 100 tokens/ }],
  ];

  test('the studio hears what happened, in the JSON form and the event stream', async () => {
    for (const [label, reply, want] of cases) {
      upstream.queue(reply());
      const whole = await studioPrompt('gpt', label);
      upstream.queue(reply());
      const streamedReply = await studioPromptStream('gpt', label);
      const last = streamedReply.events.at(-1);
      if (want.status) {
        assert.equal(whole.status, want.status, `${label}: ${whole.text}`);
        assert.match(whole.json.error.message, want.message, label);
        assert.equal(last.type, 'error', label);
        assert.equal(last.data.status, want.status, label);
        assert.match(last.data.error.message, want.message, label);
      } else {
        assert.equal(whole.status, 200, `${label}: ${whole.text}`);
        assert.match(whole.json.result, want.text, label);
        const text = streamedReply.events.filter((event) => event.type === 'text').map((event) => event.data.text).join('');
        assert.match(text, want.text, label);
        assert.equal(last.type, 'done', label);
      }
    }
  });
});

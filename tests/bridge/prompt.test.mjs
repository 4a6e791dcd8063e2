// The prompt endpoint against a stand-in model server: the request the bridge
// sends upstream, and how every kind of upstream answer comes back to the studio.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ask, healthBecomes, paired, startBridge, studioPrompt, waitFor } from './bridge.mjs';
import { chunkFrame, failing, pieces, plain, silent, startUpstream, streamed } from './upstream-stand-in.mjs';

describe('with a model server that needs a key', { timeout: 90000 }, () => {
  let upstream;
  let bridge;
  const KEY = 'sk-test-secret-0123456789';

  before(async () => {
    upstream = await startUpstream({ port: 11500 });
    bridge = await startBridge({
      VANTREL_LLM_URL: 'http://127.0.0.1:11500/',
      VANTREL_LLM_KEY: KEY,
      VANTREL_LLM_MODEL: 'base-model',
      VANTREL_LLM_MODEL_CLAUDE: 'big-model',
      VANTREL_LLM_MAX_TOKENS: '321',
    });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });
  beforeEach(() => { upstream.requests.length = 0; });

  test('a streamed answer: the bytes sent upstream and the reply', async () => {
    upstream.queue(streamed(['Hola', ', ', 'Jefe.'], { usage: { prompt_tokens: 12, completion_tokens: 3, total_tokens: 15 } }));
    const reply = await studioPrompt('claude', 'System prompt line\n--- CONVERSATION HISTORY ---\nUser: hola');
    assert.equal(reply.status, 200, reply.text);
    assert.deepEqual(reply.json, {
      result: 'Hola, Jefe.', model: 'stand-in-model', finish_reason: 'stop',
      usage: { prompt_tokens: 12, completion_tokens: 3, total_tokens: 15 },
    });
    assert.equal(reply.headers['access-control-allow-origin'], 'http://localhost:8080');

    const [sent] = upstream.requests;
    assert.equal(sent.method, 'POST');
    assert.equal(sent.url, '/v1/chat/completions');
    assert.equal(sent.headers.authorization, 'Bearer ' + KEY, 'the bridge\'s key, never the studio\'s token');
    assert.equal(sent.headers.host, '127.0.0.1:11500');
    assert.match(sent.headers['content-type'], /^application\/json/);
    assert.doesNotMatch(sent.raw, /studio-identity-token|talvor_core/);
    assert.deepEqual(sent.body, {
      model: 'big-model',
      messages: [{ role: 'user', content: 'System prompt line\n--- CONVERSATION HISTORY ---\nUser: hola' }],
      stream: true,
      stream_options: { include_usage: true },
      max_tokens: 321,
    });
  });

  test('model keys map to their own model or the default', async () => {
    const cases = [['claude', 'big-model'], ['gemini', 'base-model'], ['gpt', 'base-model'], ['Claude ', 'big-model'], ['other', 'base-model']];
    for (const [key, model] of cases) {
      upstream.queue(streamed(['ok']));
      const reply = await studioPrompt(key, 'hola');
      assert.equal(reply.status, 200, key);
      assert.equal(upstream.requests.at(-1).body.model, model, key);
    }
    // A prompt without the studio's first line goes whole, to the default model.
    upstream.queue(streamed(['ok']));
    await ask('POST', '/api/v1/prompt', { headers: paired(), body: { prompt: 'just a question\nsecond line', tenant_id: 'x' } });
    assert.equal(upstream.requests.at(-1).body.model, 'base-model');
    assert.equal(upstream.requests.at(-1).body.messages[0].content, 'just a question\nsecond line');
  });

  test('the event stream is read whatever its framing', async () => {
    const frame = (content) => chunkFrame({ choices: [{ delta: { content } }] });
    const whole = frame('uno ') + frame('dos');
    const cases = [
      ['frames split mid-line and mid-UTF-8 across writes',
        pieces([...Buffer.from(whole + 'data: [DONE]\n\n')].reduce((parts, byte, i) => {
          if (i % 7 === 0) parts.push([]);
          parts.at(-1).push(byte);
          return parts;
        }, []).map((bytes) => Buffer.from(bytes)), { gapMs: 1 }), 'uno dos'],
      ['CRLF line ends, split between CR and LF',
        pieces([chunkFrame({ choices: [{ delta: { content: 'a' } }] }, '\r\n').slice(0, -1), '\n',
          chunkFrame({ choices: [{ delta: { content: 'b' } }] }, '\r\n'), 'data: [DONE]\r\n\r\n'], { gapMs: 5 }), 'ab'],
      ['pings (comment lines) between frames', pieces([': ping\n\n', frame('x'), ':keep-alive\n', '\n', frame('y')]), 'xy'],
      ['no [DONE] at the end', pieces([frame('sin '), frame('fin')]), 'sin fin'],
      ['the last event without its blank line', pieces([frame('a'), 'data: ' + JSON.stringify({ choices: [{ delta: { content: 'b' } }] }) + '\n']), 'ab'],
      ['reasoning and thinking fields are left out',
        streamed([{ reasoning_content: 'hmm' }, { reasoning: 'so' }, { thinking: 'then' }, { content: 'answer' }]), 'answer'],
      ['a server that answers with one JSON body', plain('entero'), 'entero'],
    ];
    for (const [label, reply, text] of cases) {
      upstream.queue(reply);
      const answer = await studioPrompt('gpt', label);
      assert.equal(answer.status, 200, `${label}: ${answer.text}`);
      assert.equal(answer.json.result, text, label);
    }
  });

  test('a reply cut by the token limit says so', async () => {
    upstream.queue(streamed(['def f(x):\n    return'], { finish: 'length' }));
    const reply = await studioPrompt('gpt', 'write code');
    assert.equal(reply.status, 200);
    assert.equal(reply.json.finish_reason, 'length');
    assert.match(reply.json.result, /^def f\(x\):\n {4}return\n\n\[The reply was cut here: it reached the limit of 321 tokens/);
  });

  test('upstream failures come back as statuses and messages the studio can show', async () => {
    const cases = [
      ['context too long', failing(400, { error: { message: 'prompt is too long: 9000 tokens > 4096' } }), 400, /^prompt is too long/],
      ['unknown model', failing(404, { error: { message: 'model "big-model" not found, try pulling it first' } }), 404, /not found/],
      ['rate limited', failing(429, { error: 'slow down' }), 429, /^slow down$/],
      ['wrong key', failing(401, { error: { message: `Incorrect API key provided: ${KEY}` } }), 502, /refused the credentials \(401\).*VANTREL_LLM_KEY/],
      ['server failure', failing(500, 'internal trouble'), 502, /failed \(500\): internal trouble/],
      ['error object mid-stream', pieces([chunkFrame({ choices: [{ delta: { content: 'part' } }] }),
        chunkFrame({ error: { message: 'model crashed' } })]), 502, /model crashed/],
      ['an event that is not JSON', pieces(['data: {broken\n\n']), 502, /not a JSON object/],
      ['an empty answer', streamed([]), 502, /empty reply/],
      ['connection dropped mid-stream', (request, response) => {
        response.writeHead(200, { 'Content-Type': 'text/event-stream' });
        response.write(chunkFrame({ choices: [{ delta: { content: 'half' } }] }));
        setTimeout(() => response.socket.destroy(), 50);
      }, 502, /broke off/],
    ];
    for (const [label, reply, status, message] of cases) {
      upstream.queue(reply);
      const answer = await studioPrompt('gpt', label);
      assert.equal(answer.status, status, `${label}: ${answer.text}`);
      assert.match(answer.json?.error?.message ?? '', message, label);
      assert.doesNotMatch(answer.text, new RegExp(KEY), label);
    }
    assert.doesNotMatch(bridge.console(), new RegExp(KEY), 'the key is never written on the console');
    assert.match(bridge.stderr(), /prompt failed: 404 model "big-model" not found/);
  });

  test('time limits: a slow first token within its limit, then a stall past the gap limit', async () => {
    upstream.queue(streamed(['tarde'], { firstDelayMs: 1800 }));
    const slow = await studioPrompt('gpt', 'slow');
    assert.equal(slow.status, 200, slow.text);
    assert.equal(slow.json.result, 'tarde');

    // The message names the limit that ended it: the bridge sets each deadline together with its name.
    upstream.queue(streamed(['a', 'b', 'c'], { stallAfter: 1 }));
    const stalled = await studioPrompt('gpt', 'stall');
    assert.equal(stalled.status, 504, stalled.text);
    assert.match(stalled.json.error.message, /stopped sending for 1 s \(VANTREL_LLM_GAP_TIMEOUT_S\)/);
    await waitFor(async () => upstream.requests.at(-1).closed, 2000, 'the upstream request to be closed');

    // A server that names the role at once and then reads the prompt is still on its first token.
    for (const reply of [silent(), pieces([chunkFrame({ choices: [{ delta: { role: 'assistant' } }] }), 'never'], { stallAfter: 1 })]) {
      upstream.queue(reply);
      const never = await studioPrompt('gpt', 'never');
      assert.equal(never.status, 504);
      assert.match(never.json.error.message, /no first token within 3 s/);
    }
  });

  test('a studio that goes away cancels the upstream request', async () => {
    upstream.queue(streamed(['x', 'y', 'z'], { gapMs: 300 }));
    const controller = new AbortController();
    const pending = studioPrompt('gpt', 'leaving', { signal: controller.signal }).catch((error) => error);
    await waitFor(async () => upstream.requests.length === 1, 3000, 'the upstream request');
    controller.abort();
    assert.equal((await pending).name, 'AbortError');
    await waitFor(async () => upstream.requests[0].closed, 2000, 'the upstream request to be closed');
    await waitFor(async () => /the studio went away/.test(bridge.stderr()), 2000, 'the console line');
  });

  test('a prompt that the server cut to its context window is warned about', async () => {
    const long = 'x '.repeat(20000);
    upstream.queue(streamed(['ok'], { usage: { prompt_tokens: 2048, completion_tokens: 1, total_tokens: 2049 } }));
    assert.equal((await studioPrompt('gpt', long)).status, 200);
    assert.match(bridge.stderr(), /counted 2048 prompt tokens for a prompt of 40000 bytes.*OLLAMA_CONTEXT_LENGTH/);
    const before = bridge.stderr().length;
    upstream.queue(streamed(['ok'], { usage: { prompt_tokens: 9000, completion_tokens: 1, total_tokens: 9001 } }));
    assert.equal((await studioPrompt('gpt', long)).status, 200);
    assert.doesNotMatch(bridge.stderr().slice(before), /warning/);
  });

  test('bodies that are not prompts are refused without asking upstream', async () => {
    for (const body of ['not json', '{}', '{"prompt":""}', '[1]']) {
      const reply = await ask('POST', '/api/v1/prompt', { body, headers: paired({ 'Content-Type': 'application/json' }) });
      assert.equal(reply.status, 400, body);
      assert.ok(reply.json.error.message, body);
    }
    assert.equal(upstream.requests.length, 0);
  });

  test('health answers 200 at once while the server answers', async () => {
    await healthBecomes(200);
    // The studio gives /health 1000 ms: one request must answer within it, from what the bridge already knows.
    const health = await ask('GET', '/health', { timeoutMs: 1000, headers: paired() });
    assert.equal(health.status, 200);
    assert.deepEqual(health.json, { status: 'ok', upstream: 'http://127.0.0.1:11500', models: ['stand-in-model'] });
  });
});

describe('with no model server', { timeout: 60000 }, () => {
  test('the autodetected Ollama is missing: 503 with what to do, on the console and in the reply', async () => {
    const bridge = await startBridge({});
    try {
      const health = await healthBecomes(503);
      const message = 'no model server at http://127.0.0.1:11434; start one or set VANTREL_LLM_URL';
      assert.equal(health.json.error.message, message);
      const reply = await studioPrompt('gpt', 'hola');
      assert.equal(reply.status, 503);
      assert.equal(reply.json.error.message, message);
      assert.match(bridge.stderr(), /no model server at http:\/\/127\.0\.0\.1:11434/);
    } finally {
      await bridge.stop();
    }
  });

  test('a named server that refuses connections: 503 at once; it is found once it starts', async () => {
    const bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11501', VANTREL_LLM_MODEL: 'm' });
    let upstream;
    try {
      const reply = await studioPrompt('gpt', 'hola');
      assert.equal(reply.status, 503);
      assert.match(reply.json.error.message, /no model server at http:\/\/127\.0\.0\.1:11501/);
      upstream = await startUpstream({ port: 11501 });
      await healthBecomes(200);
      upstream.queue(streamed(['ya']));
      assert.equal((await studioPrompt('gpt', 'hola')).json.result, 'ya');
    } finally {
      await bridge.stop();
      await upstream?.close();
    }
  });
});

describe('Ollama autodetect', { timeout: 60000 }, () => {
  test('with no address set, a server on 11434 is found, named on the console, and its first model used', async () => {
    const upstream = await startUpstream({ port: 11434, models: ['llama3.2:3b', 'qwen2.5-coder'] });
    const bridge = await startBridge({});
    try {
      await healthBecomes(200);
      assert.match(bridge.stderr(), /found Ollama at http:\/\/127\.0\.0\.1:11434 \(models: llama3\.2:3b, qwen2\.5-coder\)/);
      upstream.queue(streamed(['hola']));
      const reply = await studioPrompt('claude', 'hola');
      assert.equal(reply.status, 200, reply.text);
      assert.equal(upstream.requests[0].body.model, 'llama3.2:3b');
      assert.equal(upstream.requests[0].headers.authorization, undefined, 'no key set, no credential sent');
    } finally {
      await bridge.stop();
      await upstream.close();
    }
  });
});

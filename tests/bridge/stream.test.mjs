// The prompt route's event-stream form (the studio shows the answer as it is
// written) and the route that lists the model server's models (the studio's choice
// of model per entry), against a stand-in model server.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ask, paired, startBridge, STUDIO_ORIGIN, studioPrompt, studioPromptStream, waitFor } from './bridge.mjs';
import { chunkFrame, failing, pieces, plain, streamed, startUpstream } from './upstream-stand-in.mjs';

describe('the streamed prompt and the model list', { timeout: 90000 }, () => {
  let upstream;
  let bridge;

  before(async () => {
    upstream = await startUpstream({ port: 11503, models: ['small:1b', 'big-model:70b'] });
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11503', VANTREL_LLM_MODEL: 'small:1b', VANTREL_LLM_MAX_TOKENS: '50' });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });
  beforeEach(() => { upstream.requests.length = 0; });

  test('the answer comes as events while the model writes it, then its model, finish and usage', async () => {
    upstream.queue(streamed(['Ho', 'la, ', 'Jefe "☃"\n'], { gapMs: 300, model: 'small:1b', usage: { prompt_tokens: 4, completion_tokens: 3, total_tokens: 7 } }));
    const reply = await studioPromptStream('gpt', 'hola');
    assert.equal(reply.status, 200, reply.text);
    assert.match(reply.headers['content-type'], /^text\/event-stream/);
    assert.equal(reply.headers['access-control-allow-origin'], STUDIO_ORIGIN);
    const texts = reply.events.filter((event) => event.type === 'text');
    assert.deepEqual(texts.map((event) => event.data.text), ['Ho', 'la, ', 'Jefe "☃"\n']);
    // Each piece is passed on when it comes, not when the answer is whole.
    assert.ok(texts[2].at - texts[0].at >= 450, `pieces at ${texts.map((event) => event.at)} ms`);
    assert.deepEqual(reply.events.at(-1), {
      type: 'done', at: reply.events.at(-1).at,
      data: { model: 'small:1b', finish_reason: 'stop', usage: { prompt_tokens: 4, completion_tokens: 3, total_tokens: 7 } },
    });
  });

  test('whole answers, cut answers and failures end the stream as the JSON form would', async () => {
    const cases = [
      ['a server that answers with one body', plain('entero'), ['entero'], { type: 'done' }],
      ['cut by the token limit', streamed(['def f('], { finish: 'length' }), ['def f(', /^\n\n\[The reply was cut here: it reached the limit of 50 tokens/], { type: 'done' }],
      ['an error status with both error and message', failing(404, { error: 'Not Found', message: 'model "small:1b" is not installed' }),
        [], { type: 'error', status: 404, message: /^model "small:1b" is not installed$/ }],
      ['an error event with both error and message, mid-stream', pieces([chunkFrame({ choices: [{ delta: { content: 'part' } }] }),
        chunkFrame({ error: 'Internal Server Error', message: 'out of memory loading small:1b' })]),
        ['part'], { type: 'error', status: 502, message: /reported: out of memory loading small:1b$/ }],
      ['a stall past the gap limit', streamed(['a', 'b'], { stallAfter: 1 }), ['a'], { type: 'error', status: 504, message: /VANTREL_LLM_GAP_TIMEOUT_S/ }],
    ];
    for (const [label, queued, texts, end] of cases) {
      upstream.queue(queued);
      const reply = await studioPromptStream('gpt', label);
      assert.equal(reply.status, 200, label);
      const sent = reply.events.filter((event) => event.type === 'text').map((event) => event.data.text);
      assert.equal(sent.length, texts.length, `${label}: ${JSON.stringify(sent)}`);
      texts.forEach((text, index) => (text instanceof RegExp ? assert.match(sent[index], text, label) : assert.equal(sent[index], text, label)));
      const last = reply.events.at(-1);
      assert.equal(last.type, end.type, label);
      if (end.type === 'error') {
        assert.equal(last.data.status, end.status, label);
        assert.match(last.data.error.message, end.message, label);
      }
    }
  });

  test('what stops a prompt before it goes is still answered in JSON with its status', async () => {
    const cases = [
      ['no ticket', { headers: { 'X-Vantrel-Ticket': '' } }, 401, /answers only its user's studio/],
      ['a model name no server lists', { body: { model: 'x"; rm -rf /' } }, 400, /chosen model's name/],
      ['a model the server does not list', { body: { model: 'other:7b' } }, 400, /does not list the model other:7b \(it lists small:1b, big-model:70b\)/],
    ];
    for (const [label, options, status, message] of cases) {
      const reply = await studioPromptStream('gpt', label, options);
      assert.equal(reply.status, status, `${label}: ${reply.text}`);
      assert.match(reply.json?.error?.message ?? '', message, label);
    }
    assert.equal(upstream.requests.length, 0);
  });

  test('a chosen model goes upstream in both forms; none chosen leaves the mapping as it was', async () => {
    upstream.queue(streamed(['a']), streamed(['b']), streamed(['c']));
    await studioPromptStream('gpt', 'uno', { body: { model: 'big-model:70b' } });
    const json = await studioPrompt('gpt', 'dos');
    assert.equal(json.status, 200);
    const chosen = await ask('POST', '/api/v1/prompt', {
      headers: paired({ 'Content-Type': 'application/json' }),
      body: { prompt: '[QUORVEN Vantrel] Model: claude\ntres', tenant_id: 'talvor_core', model: 'big-model:70b' },
    });
    assert.equal(chosen.status, 200, chosen.text);
    assert.deepEqual(upstream.requests.map((request) => request.body.model), ['big-model:70b', 'small:1b', 'big-model:70b']);
  });

  test('a studio that goes away mid-stream closes the upstream request', async () => {
    upstream.queue(streamed(['x', 'y', 'z', 'w'], { gapMs: 400 }));
    const controller = new AbortController();
    const pending = studioPromptStream('gpt', 'leaving', {
      signal: controller.signal,
      onEvent: (event) => { if (event.type === 'text') controller.abort(); },
    }).catch((error) => error);
    assert.equal((await pending).name, 'AbortError');
    await waitFor(async () => upstream.requests[0]?.closed, 2000, 'the upstream request to be closed');
    const record = upstream.requests[0];
    assert.ok(record.closed);
    await waitFor(async () => /the studio went away/.test(bridge.stderr()), 2000, 'the console line');
  });

  test('the model list: the server\'s models, asked afresh, for the user\'s studio only', async () => {
    const listed = await ask('GET', '/api/v1/models', { headers: paired({ Origin: STUDIO_ORIGIN }) });
    assert.equal(listed.status, 200, listed.text);
    assert.deepEqual(listed.json, { upstream: 'http://127.0.0.1:11503', models: ['small:1b', 'big-model:70b'], windows: {}, max_tokens: 50 });
    assert.equal(listed.headers['access-control-allow-origin'], STUDIO_ORIGIN);

    const refused = [
      ['no ticket', { Origin: STUDIO_ORIGIN }, 401],
      ['a wrong ticket', { Origin: STUDIO_ORIGIN, 'X-Vantrel-Ticket': '00.1.00' }, 401],
      ['another site', paired({ Origin: 'http://evil.example' }), 403],
    ];
    for (const [label, headers, status] of refused) {
      const reply = await ask('GET', '/api/v1/models', { headers });
      assert.equal(reply.status, status, label);
      assert.equal(reply.json?.models, undefined, label);
    }
    assert.equal((await ask('POST', '/api/v1/models', { headers: paired() })).status, 405);

    upstream.setModelsStatus(500);
    try {
      const down = await ask('GET', '/api/v1/models', { headers: paired() });
      assert.equal(down.status, 503);
      assert.match(down.json.error.message, /answered 500 to \/v1\/models/);
    } finally {
      upstream.setModelsStatus(200);
    }
  });
});

// The orchestrator client's pure parts: where prompts go, how a reply's text is
// taken and which error messages the chat shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BRIDGE_PROMPT_LIMITS_MS, chooseOrchestrator, errorReplyMessage, forgetProvenBridge, orchestratorReplyText, productionUrl, QELMAR_LOCAL, requestOrchestratorReply,
} from '../../public/studio/orchestrator.js';
import { readEventStream } from '../../public/studio/event-stream-reader.js';

test('the production address: the setting without trailing slashes, else none', { timeout: 5000 }, () => {
  const cases = [
    [{ orchestratorUrl: 'https://orq.example/' }, 'https://orq.example'],
    [{ orchestratorUrl: 'http://127.0.0.1:3002//' }, 'http://127.0.0.1:3002'],
    [{ orchestratorUrl: '' }, ''],
    [{}, ''],
    [undefined, ''],
  ];
  for (const [settings, expected] of cases) assert.equal(productionUrl(settings), expected, JSON.stringify(settings));
  assert.equal(QELMAR_LOCAL, 'http://localhost:3001');
});

test('the choice: the local bridge only with the agent\'s answer, production otherwise, else the reason', { timeout: 5000 }, async () => {
  const pairing = { challenge: 'c'.repeat(64), answer: 'a'.repeat(64), ticket: 't' };
  const json = (status, body) => async () => new Response(JSON.stringify(body), { status });
  const refused = async () => { throw new TypeError('Failed to fetch'); };
  const PRODUCTION = 'https://orq.example';
  const cases = [
    // [label, agent's reply, local /health, production, expected: base + ticket, or the reason]
    ['the user\'s bridge', json(200, pairing), json(200, { answer: pairing.answer }), PRODUCTION, { base: QELMAR_LOCAL, ticket: 't' }],
    ['the user\'s bridge, its server down', json(200, pairing), json(503, { answer: pairing.answer }), PRODUCTION, { base: PRODUCTION }],
    ['the user\'s bridge, its server down, no production', json(200, pairing), json(503, { answer: pairing.answer }), '', { base: QELMAR_LOCAL, ticket: 't' }],
    ['a wrong answer', json(200, pairing), json(200, { answer: 'b'.repeat(64) }), PRODUCTION, { base: PRODUCTION }],
    ['no answer at all', json(200, pairing), json(200, { ok: true }), PRODUCTION, { base: PRODUCTION }],
    ['not JSON', json(200, pairing), async () => new Response('ok'), '', /no es tu puente de modelos/],
    ['a wrong answer, no production', json(200, pairing), json(200, { answer: 'b'.repeat(64) }), '', /no es tu puente de modelos/],
    ['nothing listening, no production', json(200, pairing), refused, '', /ningún puente de modelos responde en http:\/\/localhost:3001; inícialo con \.\/run\.sh/],
    ['no key at the agent', async () => new Response('bridge key: /k may be read by others\n', { status: 503 }),
      json(200, { answer: pairing.answer }), '', /el agente no puede comprobar el puente de modelos local \(bridge key: \/k may be read by others\)/],
    ['no key at the agent, production', async () => new Response('x', { status: 503 }), json(200, { answer: pairing.answer }), PRODUCTION, { base: PRODUCTION }],
    // The agent itself gone: said so, rather than blamed on the bridge.
    ['the agent gone', refused, refused, '', /el agente no responde \(inícialo con \.\/run\.sh\)$/],
    ['the agent gone, production', refused, refused, PRODUCTION, { base: PRODUCTION }],
  ];
  const realFetch = globalThis.fetch;
  try {
    for (const [label, agent, health, production, expected] of cases) {
      const seen = [];
      globalThis.window = { vantrelSettings: { orchestratorUrl: production } };
      globalThis.fetch = async (url, init = {}) => {
        seen.push({ url, headers: init.headers });
        return url === '/api/bridge/challenge' ? agent() : health();
      };
      if (expected instanceof RegExp) await assert.rejects(chooseOrchestrator(), expected, label);
      else assert.deepEqual(await chooseOrchestrator(), expected, label);
      const probe = seen.find((request) => request.url.startsWith(QELMAR_LOCAL + '/health'));
      assert.ok(probe, label);
      assert.equal(probe.headers, undefined, `${label}: a plain GET, no preflight`);
      const agentAnswered = await agent().then((reply) => reply.ok, () => false);
      assert.equal(probe.url, QELMAR_LOCAL + '/health' + (agentAnswered ? '?challenge=' + pairing.challenge : ''), label);
    }
  } finally {
    globalThis.fetch = realFetch;
    delete globalThis.window;
  }
});

test('reply text: "result", else "text", else the whole body', { timeout: 5000 }, () => {
  const cases = [
    [{ result: 'directo', text: 'no' }, 'directo'],
    [{ result: '', text: 'hi' }, 'hi'],
    [{ reply: 'hi' }, '{"reply":"hi"}'],
    [{ result: 42 }, '42'],
    [[1, 2], '[1,2]'],
  ];
  for (const [body, expected] of cases) assert.equal(orchestratorReplyText(body), expected, JSON.stringify(body));
  assert.throws(() => orchestratorReplyText(null), TypeError);
});

test('error replies: the message of the usual JSON forms, nothing for any other body', { timeout: 5000 }, () => {
  const cases = [
    ['{"error":{"message":"no model server at http://127.0.0.1:11434","type":"x"}}', 'no model server at http://127.0.0.1:11434'],
    ['{"error":"rate limited"}', 'rate limited'],
    ['{"error":"  padded  "}', 'padded'],
    ['{"error":{"code":500}}', null],
    ['{"error":""}', null],
    ['{"error":42}', null],
    ['{"message":"not an error member"}', null],
    ['{"result":"no"}', null],
    ['null', null],
    ['"error"', null],
    ['boom', null],
    ['', null],
  ];
  for (const [body, expected] of cases) assert.equal(errorReplyMessage(body), expected, body);
});

// A body that arrives in the given pieces.
function bodyOf(pieces) {
  return new ReadableStream({
    start(controller) {
      for (const piece of pieces) controller.enqueue(new TextEncoder().encode(piece));
      controller.close();
    },
  });
}

test('event streams are read whatever the pieces: split lines, CRLF split between reads, comments, no last blank line', { timeout: 5000 }, async () => {
  const cases = [
    [['event: text\ndata: {"t":1}\n\n', 'event: done\ndata: {}\n\n'], [['text', '{"t":1}'], ['done', '{}']]],
    [['event: te', 'xt\nda', 'ta: a\n', '\n'], [['text', 'a']]],
    [['data: a\r', '\ndata: b\r\n\r\n'], [['message', 'a\nb']]],
    [[': ping\n\n', 'data: x\n'], [['message', 'x']]],
  ];
  for (const [pieces, expected] of cases) {
    const seen = [];
    await readEventStream(bodyOf(pieces), (type, data) => seen.push([type, data]));
    assert.deepEqual(seen, expected, JSON.stringify(pieces));
  }
});

test('a streamed reply: the text as it grows, the model at the end; an error event fails like a refused request', { timeout: 5000 }, async () => {
  const pairing = { challenge: 'c'.repeat(64), answer: 'a'.repeat(64), ticket: 't' };
  const realFetch = globalThis.fetch;
  const stream = (pieces) => new Response(bodyOf(pieces), { headers: { 'Content-Type': 'text/event-stream; charset=utf-8' } });
  let promptReply;
  let sentBody;
  globalThis.window = { vantrelSettings: { orchestratorUrl: '' } };
  globalThis.fetch = async (url, init = {}) => {
    if (url === '/api/bridge/challenge') return Response.json(pairing);
    if (url.startsWith(QELMAR_LOCAL + '/health')) return Response.json({ answer: pairing.answer });
    sentBody = JSON.parse(init.body);
    assert.match(init.headers.Accept, /^text\/event-stream/);
    return promptReply();
  };
  try {
    promptReply = () => stream(['event: text\ndata: {"text":"Ho"}\n\n', 'event: text\ndata: {"text":"la \\u00e9"}\n\n',
      'event: done\ndata: {"model":"qwen:7b","finish_reason":"stop","usage":null}\n\n']);
    const heard = [];
    const answer = await requestOrchestratorReply('p', { model: 'qwen:7b', onText: (text) => heard.push(text) });
    assert.deepEqual(answer, { text: 'Hola é', model: 'qwen:7b', usage: null, window: null, maxTokens: null, toolCalls: [], tools: '', note: '' });
    assert.deepEqual(heard, ['Ho', 'Hola é']);
    assert.deepEqual(sentBody, { prompt: 'p', tenant_id: 'talvor_core', model: 'qwen:7b' });

    await requestOrchestratorReply('p');
    assert.equal('model' in sentBody, false, 'no choice, no member');

    promptReply = () => stream(['event: text\ndata: {"text":"half"}\n\n', 'event: error\ndata: {"status":504,"error":{"message":"the model stopped sending"}}\n\n']);
    await assert.rejects(requestOrchestratorReply('p'), { message: 'API returned 504: the model stopped sending' });
    promptReply = () => stream(['event: text\ndata: {"text":"cut"}\n\n']);
    await assert.rejects(requestOrchestratorReply('p'), /se cortó antes de terminar/);
    // The JSON form still works, and names its model when it has one.
    promptReply = () => Response.json({ result: 'entero', model: 'm1' });
    assert.deepEqual(await requestOrchestratorReply('p'), { text: 'entero', model: 'm1', usage: null, window: null, maxTokens: null, toolCalls: [], tools: '', note: '' });
    // The bridge's facts: token counts, the window, native calls (only well-formed ones) and how the tools went.
    promptReply = () => stream(['event: done\ndata: ' + JSON.stringify({
      model: 'm', usage: { prompt_tokens: 550, completion_tokens: 12 }, context_window: 4096, tools: 'native', note: 'n',
      tool_calls: [{ name: 'read_file', arguments: { path: 'a' } }, { name: 'x', arguments: 'not an object' }, null],
    }) + '\n\n']);
    assert.deepEqual(await requestOrchestratorReply('p'), {
      text: '', model: 'm', usage: { prompt: 550, answer: 12 }, window: 4096, maxTokens: null,
      toolCalls: [{ name: 'read_file', arguments: { path: 'a' } }], tools: 'native', note: 'n',
    });
    // The conversation goes beside the text prompt to the user's bridge.
    await requestOrchestratorReply(() => ({ prompt: 'texto', messages: [{ role: 'system', content: 's' }], tools: [] }));
    assert.deepEqual(sentBody, { prompt: 'texto', tenant_id: 'talvor_core', messages: [{ role: 'system', content: 's' }], tools: [] });
    // A prompt given as a function is built for the target chosen: the user's bridge, with its ticket.
    let told;
    await requestOrchestratorReply((target) => { told = target; return 'for ' + target.base; });
    assert.equal(told.ticket, 't');
    assert.equal(sentBody.prompt, 'for ' + QELMAR_LOCAL);
  } finally {
    globalThis.fetch = realFetch;
    delete globalThis.window;
  }
});

test('one proof per run: the bridge proven once takes the next prompts while its ticket is valid', { timeout: 5000 }, async () => {
  const realFetch = globalThis.fetch;
  const now = Math.floor(Date.now() / 1000);
  const pairing = { challenge: 'c'.repeat(64), answer: 'a'.repeat(64), ticket: 'c'.repeat(64) + '.' + now + '.' + 'f'.repeat(64) };
  const seen = [];
  let promptStatus = 200;
  globalThis.window = { vantrelSettings: { orchestratorUrl: 'https://orq.example' } };
  globalThis.fetch = async (url) => {
    seen.push(url.replace(/\?.*/, ''));
    if (url === '/api/bridge/challenge') return Response.json(pairing);
    if (url.startsWith(QELMAR_LOCAL + '/health')) return Response.json({ answer: pairing.answer });
    return promptStatus === 200 ? Response.json({ result: 'ok' }) : Response.json({ error: { message: 'no' } }, { status: promptStatus });
  };
  try {
    forgetProvenBridge();
    for (let step = 0; step < 3; step++) await requestOrchestratorReply('p');
    assert.deepEqual(seen, ['/api/bridge/challenge', QELMAR_LOCAL + '/health',
      QELMAR_LOCAL + '/api/v1/prompt', QELMAR_LOCAL + '/api/v1/prompt', QELMAR_LOCAL + '/api/v1/prompt']);
    // A kept bridge that refuses the ticket is proven afresh within the same step.
    seen.length = 0;
    promptStatus = 401;
    await assert.rejects(requestOrchestratorReply('p'), /API returned 401/);
    assert.deepEqual(seen, [QELMAR_LOCAL + '/api/v1/prompt', '/api/bridge/challenge', QELMAR_LOCAL + '/health', QELMAR_LOCAL + '/api/v1/prompt']);
  } finally {
    forgetProvenBridge();
    globalThis.fetch = realFetch;
    delete globalThis.window;
  }
});

// A bridge that takes the prompt and then says nothing: before its head, or between
// two pieces. The step fails in the bridge's words; the user's Stop stays a Stop.
test('a bridge that goes silent ends the step after its limit', { timeout: 5000 }, async () => {
  const pairing = { challenge: 'c'.repeat(64), answer: 'a'.repeat(64), ticket: 't' };
  const realFetch = globalThis.fetch;
  const kept = { ...BRIDGE_PROMPT_LIMITS_MS };
  Object.assign(BRIDGE_PROMPT_LIMITS_MS, { head: 100, pause: 100 });
  const silentUntilAborted = (signal, resolveWith) => new Promise((resolve, reject) => {
    signal.addEventListener('abort', () => reject(signal.reason));
    if (resolveWith) resolve(resolveWith);
  });
  const halfStream = (signal) => new Response(new ReadableStream({
    start(controller) {
      signal.addEventListener('abort', () => controller.error(signal.reason));
      controller.enqueue(new TextEncoder().encode('event: text\ndata: {"text":"me"}\n\n'));
    },
  }), { headers: { 'Content-Type': 'text/event-stream' } });
  let answer;
  globalThis.window = { vantrelSettings: { orchestratorUrl: '' } };
  globalThis.fetch = async (url, init = {}) => {
    if (url === '/api/bridge/challenge') return Response.json(pairing);
    if (url.startsWith(QELMAR_LOCAL + '/health')) return Response.json({ answer: pairing.answer });
    return answer(init.signal);
  };
  try {
    for (const [name, reply] of [['no head', (signal) => silentUntilAborted(signal)], ['a piece, then silence', halfStream]]) {
      forgetProvenBridge();
      answer = reply;
      await assert.rejects(requestOrchestratorReply('p'), /el puente de modelos de .* dejó de responder/, name);
    }
    forgetProvenBridge();
    answer = (signal) => silentUntilAborted(signal);
    const stop = new AbortController();
    const outcome = requestOrchestratorReply('p', { signal: stop.signal });
    setTimeout(() => stop.abort(), 20);
    await assert.rejects(outcome, { name: 'AbortError' });
  } finally {
    Object.assign(BRIDGE_PROMPT_LIMITS_MS, kept);
    forgetProvenBridge();
    globalThis.fetch = realFetch;
    delete globalThis.window;
  }
});

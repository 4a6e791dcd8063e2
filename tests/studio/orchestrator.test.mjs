// The orchestrator client's pure parts: where prompts go, how a reply's text is
// taken and which error messages the chat shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chooseOrchestrator, errorReplyMessage, orchestratorReplyText, productionUrl, QELMAR_LOCAL,
} from '../../public/studio/orchestrator.js';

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
      const agentAnswered = (await agent()).ok;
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

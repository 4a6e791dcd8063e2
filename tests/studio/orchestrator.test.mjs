// The orchestrator client's pure parts: where prompts go without a setting, how
// a reply's text is taken and which error messages the chat shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { errorReplyMessage, orchestratorReplyText, productionUrl, QELMAR_LOCAL } from '../../public/studio/orchestrator.js';

test('the production address: the setting without trailing slashes, else the local bridge', { timeout: 5000 }, () => {
  const cases = [
    [{ orchestratorUrl: 'https://orq.example/' }, 'https://orq.example'],
    [{ orchestratorUrl: 'http://127.0.0.1:3002//' }, 'http://127.0.0.1:3002'],
    [{ orchestratorUrl: '' }, QELMAR_LOCAL],
    [{}, QELMAR_LOCAL],
    [undefined, QELMAR_LOCAL],
  ];
  for (const [settings, expected] of cases) assert.equal(productionUrl(settings), expected, JSON.stringify(settings));
  assert.equal(QELMAR_LOCAL, 'http://localhost:3001');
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

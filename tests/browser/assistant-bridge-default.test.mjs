// Without a production orchestrator address in the build's settings, prompts go
// to the user's own bridge even when it says its model server is down (503), so
// that its explanation of what is missing reaches the chat. Nothing else on the
// local port gets them, and the chat says why nothing was sent.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chatMessages, freshPage, LOCAL_PORT, openAssistantStudio, sendAndWait, startOrchestrator, startOwnBridge,
} from './assistant-helpers.mjs';

let studio;
let local;

before(async () => {
  studio = await openAssistantStudio({ settings: { orchestratorUrl: '' } });
  local = await startOwnBridge(studio, { health: 503 });
});

after(async () => {
  await local?.close();
  await studio?.close();
});

test('no production address set: the prompt reaches the user\'s bridge while its health says 503', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  local.reset();
  local.queue('hola desde el puente');
  await sendAndWait(page, 'hola');
  assert.equal(local.healthProbes, 1);
  assert.equal(local.prompts.length, 1);
  assert.equal(studio.production.prompts.length, 0);
  assert.equal((await chatMessages(page)).at(-1).text, 'hola desde el puente');
});

test('no production address and no bridge of the user\'s: nothing is sent and the chat says why', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  await local.close();
  local = null;
  const cases = [
    ['nothing on the port', null, /^❌ Error de red o API: ningún puente de modelos responde en http:\/\/localhost:3001; inícialo con \.\/run\.sh o con build\/vantrel-bridge$/],
    ['a stranger on the port', 200, /^❌ Error de red o API: lo que responde en http:\/\/localhost:3001 no es tu puente de modelos .*no se le envió nada; detén ese programa y inícialo con \.\/run\.sh/],
    ['a stranger whose health says 503', 503, /no es tu puente de modelos/],
  ];
  for (const [label, health, said] of cases) {
    const stranger = health === null ? null : await startOrchestrator({ port: LOCAL_PORT, health });
    try {
      await sendAndWait(page, label);
      const last = (await chatMessages(page)).at(-1);
      assert.equal(last.role, 'system', label);
      assert.match(last.text, said, label);
      if (stranger) assert.ok(stranger.requests.every((r) => r.url.startsWith('/health?challenge=')), label);
      assert.equal(studio.production.prompts.length, 0, label);
    } finally {
      await stranger?.close();
    }
  }
  local = await startOwnBridge(studio, { health: 503 });
});

test('the failure line adds the message of a JSON error reply, as text', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  const cases = [
    [{ status: 503, json: { error: { message: 'no model server at http://127.0.0.1:11434; start one or set VANTREL_LLM_URL' } } },
      'API returned 503: no model server at http://127.0.0.1:11434; start one or set VANTREL_LLM_URL'],
    [{ status: 429, json: { error: 'too many requests' } }, 'API returned 429: too many requests'],
    [{ status: 400, json: { error: '![x](http:tracker.png) <b>**fino**</b>' } }, 'API returned 400: ![x](http:tracker.png) <b>**fino**</b>'],
    [{ status: 502, json: { error: { code: 7 } } }, 'API returned 502'],
    [{ status: 500, body: 'boom' }, 'API returned 500'],
  ];
  for (const [reply, message] of cases) {
    local.queue(reply);
    await sendAndWait(page, 'fallo ' + reply.status);
    const last = await page.evaluate(() => {
      const message = [...document.querySelectorAll('#chat-messages .msg')].pop();
      return { text: message.textContent.trim(), tags: [...message.querySelectorAll('*')].map((node) => node.localName) };
    });
    assert.deepEqual(last, { text: '❌ Error de red o API: ' + message, tags: ['p'] }, message);
  }
});

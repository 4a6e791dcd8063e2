// The orchestrator client: which instance gets the prompt, the request it sends,
// how the reply text is taken, and how failures end the run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chatMessages, dropToken, freshPage, history, LOCAL_PORT, letAssistantGoAhead, sendAndWait, startOrchestrator, startOwnBridge,
  studioForFile, toolCall, waitForRunEnd,
} from './assistant-helpers.mjs';
import { click } from './harness.mjs';
import { waitFor } from '../bridge/bridge.mjs';

const studio = studioForFile();

test('the health probe picks the local instance only when it proves itself in time with permission', async () => {
  const page = await freshPage(studio);
  const cases = [
    ['nothing on the local port', null, 'production'],
    ['local health 503', 503, 'production'],
    ['local health beyond the probe limit', 'slow', 'production'],
    ['local health without cross-origin permission', 'no-cors', 'production'],
    ['local health 200', 200, 'local'],
    ['local health 200 from a stranger without the key', 'stranger', 'production'],
  ];
  for (const [label, health, expected] of cases) {
    const local = health === null ? null
      : health === 'stranger' ? await startOrchestrator({ port: LOCAL_PORT, health: 200 })
        : await startOwnBridge(studio, { health });
    try {
      studio.production.reset();
      await sendAndWait(page, label);
      const asked = { local: local ? local.prompts.length : 0, production: studio.production.prompts.length };
      assert.deepEqual(asked, expected === 'local' ? { local: 1, production: 0 } : { local: 0, production: 1 }, label);
      if (local) assert.equal(local.healthProbes, 1, label);
    } finally {
      await local?.close();
    }
  }
});

test('one proof per run: the bridge proven at the first step takes the next ones; a kept bridge that fails is left', async () => {
  const page = await freshPage(studio);
  await letAssistantGoAhead(page);
  const local = await startOwnBridge(studio);
  try {
    local.queue(toolCall('run_command', '<command>echo a</command>'), toolCall('run_command', '<command>echo b</command>'), 'terminado');
    await sendAndWait(page, 'tres pasos');
    assert.equal(local.prompts.length, 3);
    assert.equal(local.healthProbes, 1, 'one proof for the three steps');
    assert.equal((await chatMessages(page)).at(-1).text, 'terminado');

    // Its model server goes down mid-run: the next step is proven afresh and goes to production.
    local.queue(() => {
      local.setHealth(503);
      return toolCall('run_command', '<command>echo c</command>');
    }, { status: 503, json: { error: { message: 'no model server' } } });
    studio.production.queue('desde producción');
    await sendAndWait(page, 'otra vez');
    assert.equal(local.prompts.length, 5);
    assert.equal(studio.production.prompts.length, 1);
    assert.equal(local.healthProbes, 3, 'a new run proves again, and so does a step after a failure');
    assert.equal((await chatMessages(page)).at(-1).text, 'desde producción');
  } finally {
    await local.close();
  }
});

test('the bridge is proven while the message is written: the run\'s first step makes one request, the prompt', async () => {
  const page = await freshPage(studio);
  const local = await startOwnBridge(studio);
  try {
    local.queue('escrito');
    await page.fill('#chat-input', 'mientras escribo');
    await waitFor(async () => local.healthProbes === 1, 10000, 'the proof made as the message is written');
    const probesAt = local.requests.length;
    await click(page.locator('#btn-send'));
    await waitForRunEnd(page);
    // (A preflight, which the user's bridge lets the browser keep for 10 minutes, is not a step's request.)
    const made = local.requests.slice(probesAt).filter((request) => request.method !== 'OPTIONS');
    assert.deepEqual(made.map((request) => request.method + ' ' + new URL(request.url, 'http://x').pathname), ['POST /api/v1/prompt']);
    assert.equal((await chatMessages(page)).at(-1).text, 'escrito');
    // The next message is proven again as it is written: an earlier run's proof is never taken.
    local.queue('otra');
    await sendAndWait(page, 'otra');
    assert.equal(local.healthProbes, 2);
  } finally {
    await local.close();
  }
});

test('the request: POST with JSON, bearer token, prompt and tenant; "Bearer" alone without a token', async () => {
  const page = await freshPage(studio);
  const token = await page.evaluate(() => window.talvorToken);
  studio.production.queue('uno');
  await sendAndWait(page, 'con token');
  const withToken = studio.production.prompts[0];
  assert.equal(withToken.headers.authorization, 'Bearer ' + token);
  assert.match(withToken.headers['content-type'], /^application\/json/);
  assert.deepEqual(Object.keys(withToken.body), ['prompt', 'tenant_id']);
  assert.equal(withToken.body.tenant_id, 'talvor_core');

  // Without a token the scripted path would take a "landing" request; this one goes out.
  await dropToken(page);
  studio.production.reset();
  studio.production.queue('dos');
  await sendAndWait(page, 'sin token');
  assert.equal(studio.production.prompts[0].headers.authorization, 'Bearer');
});

test('the user\'s own bridge gets the agent\'s ticket and never the identity token', async () => {
  const page = await freshPage(studio);
  const local = await startOwnBridge(studio);
  try {
    local.queue('tres');
    await sendAndWait(page, 'al puente');
    assert.equal(local.prompts.length, 1);
    const [probe] = local.requests.filter((r) => r.url.startsWith('/health'));
    const challenge = new URL(probe.url, 'http://x').searchParams.get('challenge');
    assert.match(challenge, /^[0-9a-f]{64}$/);
    assert.equal(probe.method, 'GET');
    assert.equal(local.requests.filter((r) => r.method === 'OPTIONS' && r.url.startsWith('/health')).length, 0, 'the probe needs no preflight');
    assert.equal(probe.headers.authorization, undefined);
    const sent = local.prompts[0].headers;
    assert.equal(sent.authorization, undefined, 'no identity token to a local orchestrator');
    assert.match(sent['x-vantrel-ticket'], new RegExp('^' + challenge + '\\.\\d+\\.[0-9a-f]{64}$'));
    assert.equal(studio.production.prompts.length, 0);
  } finally {
    await local.close();
  }
});

test('reply text: "result", else "text", else the whole body; members that are not text become compact JSON', async () => {
  const page = await freshPage(studio);
  const cases = [
    [{ result: 'directo', text: 'no' }, 'directo'],
    [{ result: '', text: 'hi' }, 'hi'],
    [{ result: null, text: 'hi' }, 'hi'],
    [{ reply: 'hi' }, '{"reply":"hi"}'],
    [{ result: 42 }, '42'],
    [{ result: '', text: { a: [1, 'b'] } }, '{"a":[1,"b"]}'],
    [{ result: true }, 'true'],
    [[1, 2], '[1,2]'],
    ['solo texto', '"solo texto"'],
  ];
  for (const [json, expected] of cases) {
    studio.production.queue({ json });
    await sendAndWait(page, 'caso ' + JSON.stringify(json));
    assert.equal((await history(page)).at(-1), 'Assistant: ' + expected, JSON.stringify(json));
    const last = (await chatMessages(page)).at(-1);
    assert.equal(last.role, 'assistant', JSON.stringify(json));
  }
});

test('orchestrator failures end the run with a message; the user entry stays without an answer', async () => {
  const page = await freshPage(studio);
  const local = await startOwnBridge(studio);
  try {
    const cases = [
      [{ status: 401, json: { result: 'no' } }, (text) => text === '❌ Error de red o API: API returned 401'],
      [{ status: 500, body: 'boom' }, (text) => text === '❌ Error de red o API: API returned 500'],
      [{ body: 'esto no es JSON' }, (text) => text.startsWith('❌ Error de red o API: ') && text.length > '❌ Error de red o API: '.length],
      [{ body: 'null' }, (text) => text.startsWith('❌ Error de red o API: ') && text.length > '❌ Error de red o API: '.length],
      [{ json: { result: 'oculto' }, cors: false }, (text) => text.startsWith('❌ Error de red o API: ') && text.length > '❌ Error de red o API: '.length],
    ];
    const sent = [];
    for (const [reply, check] of cases) {
      local.queue(reply);
      const label = 'fallo ' + JSON.stringify(reply);
      sent.push('User: ' + label);
      await sendAndWait(page, label);
      const last = (await chatMessages(page)).at(-1);
      assert.equal(last.role, 'system', label);
      assert.ok(check(last.text), label + ': ' + last.text);
      assert.equal(await page.locator('#chat-messages span[id^="loading-"]').count(), 0, label);
    }
    assert.deepEqual(await history(page), sent);
    // The next prompt carries every unanswered entry.
    local.queue('por fin');
    await sendAndWait(page, 'otra vez');
    assert.ok(local.prompts.at(-1).prompt.endsWith('\n--- CONVERSATION HISTORY ---\n' + [...sent, 'User: otra vez'].join('\n\n')));
  } finally {
    await local.close();
  }
});

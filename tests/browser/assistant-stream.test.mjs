// The assistant through the real bridge and a stand-in model server: the answer
// shows while it is written and Stop ends the model's work upstream, each answer
// names the model that wrote it and the user picks models in "⚙️ Ajustes", each
// tool's result folds under its tool line, and the upstream's own words reach the chat.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import {
  chatMessages, freshPage, letAssistantGoAhead, openAssistantStudio, sendAndWait, setProjectRoot, toolCall, waitForRunEnd,
} from './assistant-helpers.mjs';
import { ARTIFACTS, click, tempDir } from './harness.mjs';
import { healthBecomes, startBridge, waitFor } from '../bridge/bridge.mjs';
import { chunkFrame, failing, pieces, startUpstream, streamed } from '../bridge/upstream-stand-in.mjs';

const BRIDGE_BIN = join(dirname(process.env.VANTREL_BIN || new URL('../../build/vantrel', import.meta.url).pathname), 'vantrel-bridge');
const STEP_LIMIT = { timeout: 30000 };

let studio;
let upstream;
let bridge;

before(async () => {
  upstream = await startUpstream({ port: 11434, models: ['llama3.2:3b', 'qwen2.5-coder:7b'] });
  const keyFile = join(tempDir('vantrel-key-'), 'bridge-key');
  bridge = await startBridge({ VANTREL_BRIDGE_KEY_FILE: keyFile }, { bin: BRIDGE_BIN });
  await healthBecomes(200);
  studio = await openAssistantStudio({ settings: { orchestratorUrl: '' }, keyFile });
}, { timeout: 120000 });

after(async () => {
  await studio?.close();
  await bridge?.stop();
  await upstream?.close();
}, { timeout: 60000 });

async function cleanPage() {
  const page = await freshPage(studio);
  await page.evaluate(() => localStorage.clear());
  return freshPage(studio);
}

const liveText = (page) => page.evaluate(() => document.querySelector('.msg.live-answer')?.textContent ?? null);

test('the answer shows while the model writes it, sanitised; a tool call waits for its whole reply', { timeout: 90000 }, async () => {
  const page = await cleanPage();
  const root = tempDir('vantrel-stream-');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  upstream.queue(
    // The call's closing tag comes last and late: nothing may run before it.
    streamed(['Voy a mirar. ', toolCall('run_command', '<command>echo corrió > ran.txt</command>').slice(0, 30),
      toolCall('run_command', '<command>echo corrió > ran.txt</command>').slice(30)], { gapMs: 700 }),
    streamed(['Primera parte **en negrita**', '<img src=x onerror="window.pwned=1">', ' y el final.'], { gapMs: 700 }),
  );
  await page.fill('#chat-input', 'hola');
  await click(page.locator('#btn-send'));
  await page.waitForFunction(() => document.querySelector('.msg.live-answer')?.textContent.includes('Voy a mirar.'), null, STEP_LIMIT);
  assert.equal(await page.evaluate(() => document.querySelector('.command-output')), null, 'no tool runs on half a reply');

  await page.waitForFunction(() => document.querySelector('.msg.live-answer')?.textContent.includes('Primera parte'), null, STEP_LIMIT);
  const shownEarly = await page.evaluate(() => ({
    bold: document.querySelector('.msg.live-answer strong')?.textContent,
    done: document.querySelectorAll('.msg.assistant:not(.live-answer)').length,
  }));
  assert.equal(shownEarly.bold, 'en negrita', 'rendered as Markdown while it comes');
  assert.equal(shownEarly.done, 1, 'only the welcome message is a finished answer');
  await waitForRunEnd(page);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await liveText(page), null, 'the live message gives way to the answer');
  const messages = await chatMessages(page);
  assert.match(messages.at(-1).text, /^Primera parte en negrita.* y el final\.$/);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#chat-messages img').length), 0);
  assert.equal(upstream.requests.length, 2);
});

test('Stop while the answer is being written ends the request to the model server', { timeout: 60000 }, async () => {
  const page = await cleanPage();
  upstream.queue(streamed(['uno ', 'dos ', 'tres ', 'cuatro ', 'cinco'], { gapMs: 800 }));
  await page.fill('#chat-input', 'cuenta');
  await click(page.locator('#btn-send'));
  await page.waitForFunction(() => document.querySelector('.msg.live-answer')?.textContent.includes('uno'), null, STEP_LIMIT);
  const asked = upstream.requests.length;
  await click(page.locator('#btn-stop'));
  await waitForRunEnd(page, 5000);
  await waitFor(async () => upstream.requests.at(-1).closed, 3000, 'the model server\'s request to be closed');
  assert.equal(upstream.requests.length, asked, 'no further request');
  assert.equal(await liveText(page), null);
  // What was written stays, marked unfinished, and the history holds it.
  const messages = await chatMessages(page);
  assert.equal(messages.at(-1).text, '⏹️ Detenido por el usuario');
  const stopped = page.locator('#chat-messages .msg.assistant.stopped-answer');
  assert.equal(await stopped.count(), 1);
  const written = await stopped.evaluate((message) => message.firstChild.textContent);
  assert.match(written, /^uno( dos)?( tres)?$/);
  assert.equal(await stopped.locator('.answer-stopped').textContent(), '⏹️ Respuesta detenida: quedó a medias');
  assert.ok(await stopped.isVisible());
  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(ARTIFACTS, `stopped-answer-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1400, height: 860 });
  const history = await page.evaluate(() => conversationHistory.slice(-2));
  assert.deepEqual(history, ['Assistant: ' + written, 'System: The user stopped the reply above before it was finished.']);
  await waitFor(async () => /the studio went away/.test(bridge.stderr()), 3000, 'the bridge to say why it stopped');
});

test('the select lists the server\'s models by their names, and each project keeps its own', { timeout: 60000 }, async () => {
  const page = await cleanPage();
  const group = page.locator('#model-select optgroup#server-models');
  await group.waitFor({ state: 'attached' });
  assert.equal(await group.getAttribute('label'), '🖥️ http://127.0.0.1:11434');
  assert.deepEqual(await page.$$eval('#model-select option', (options) => options.map((option) => option.textContent)),
    ['🦊 Claude · Planning', '✨ Gemini Flash · Fast', '🤖 GPT-4o · Reasoning', 'llama3.2:3b', 'qwen2.5-coder:7b']);
  const first = tempDir('vantrel-model-a-');
  const second = tempDir('vantrel-model-b-');
  // A project is the one the studio opens at load.
  const openAt = async (root) => {
    await setProjectRoot(page, root);
    const opened = await freshPage(studio, { project: root });
    await opened.locator('#model-select optgroup#server-models').waitFor({ state: 'attached' });
    await opened.waitForFunction((folder) => document.getElementById('chat-messages').textContent.includes(folder), root);
    return opened;
  };
  let opened = await openAt(first);
  await opened.selectOption('#model-select', { label: 'qwen2.5-coder:7b' });
  upstream.queue(streamed(['de qwen'], { model: 'qwen2.5-coder:7b' }));
  await sendAndWait(opened, 'hola');
  assert.equal(upstream.requests.at(-1).body.model, 'qwen2.5-coder:7b');
  assert.match(await opened.locator('.answer-model').last().textContent(), /^🧠 qwen2\.5-coder:7b · /);
  opened = await openAt(second);
  assert.equal(await opened.inputValue('#model-select'), 'claude', 'a project with no choice of its own');
  await opened.selectOption('#model-select', 'gemini');
  const reloaded = await openAt(first);
  await waitFor(async () => (await reloaded.inputValue('#model-select')) === 'server:qwen2.5-coder:7b', 5000, 'the project\'s model after a reload');
  const box = await reloaded.locator('#model-select').boundingBox();
  assert.ok(box && box.width > 0 && box.y >= 0);
  await reloaded.screenshot({ path: '/tmp/assistant-select.png' });
});

test('each answer names its model; "⚙️ Ajustes" lists the server\'s models and the choice goes with the prompt', { timeout: 90000 }, async () => {
  const page = await cleanPage();
  upstream.queue(streamed(['primera'], { model: 'llama3.2:3b' }));
  await sendAndWait(page, 'hola');
  assert.equal(await page.evaluate(() => document.querySelector('.answer-model')?.previousElementSibling.textContent.trim()), 'primera');
  assert.match(await page.evaluate(() => document.querySelector('.answer-model')?.textContent), /^🧠 llama3\.2:3b · herramientas nativas · \d+,\d s$/);
  assert.equal(upstream.requests.at(-1).body.model, 'llama3.2:3b', 'the bridge\'s own choice: the listed model');

  await click(page.locator('.assistant-settings summary'));
  await page.waitForSelector('#model-choices select[data-entry="gemini"] option[value="qwen2.5-coder:7b"]', { state: 'attached', ...STEP_LIMIT });
  const entries = await page.evaluate(() => [...document.querySelectorAll('#model-choices select')].map((select) => select.dataset.entry));
  assert.deepEqual(entries, ['claude', 'gemini', 'gpt']);
  // The server's address, and "probar" says what it answered.
  assert.equal(await page.textContent('#model-server-address'), 'http://127.0.0.1:11434');
  const probe = page.locator('#model-server-test');
  assert.ok(await probe.isVisible());
  await click(probe);
  await page.waitForFunction(() => document.getElementById('model-server-status').textContent.startsWith('✅'), null, STEP_LIMIT);
  assert.match(await page.textContent('#model-server-status'), /^✅ Responde en \d+ ms; sirve llama3\.2:3b, qwen2\.5-coder:7b$/);
  await page.screenshot({ path: '/tmp/assistant-settings.png' });
  await page.selectOption('#model-choices select[data-entry="gemini"]', 'qwen2.5-coder:7b');
  // The select keeps its fixed values and labels, the server's models after them.
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#model-select > option')].map((o) => o.value)), ['claude', 'gemini', 'gpt']);
  await page.selectOption('#model-select', 'gemini');

  upstream.queue(streamed(['segunda'], { model: 'qwen2.5-coder:7b' }));
  await sendAndWait(page, 'otra');
  assert.equal(upstream.requests.at(-1).body.model, 'qwen2.5-coder:7b');
  const notes = await page.evaluate(() => [...document.querySelectorAll('.answer-model')].map((note) => note.textContent));
  assert.deepEqual(notes.map((note) => note.split(' · ')[0]), ['🧠 llama3.2:3b', '🧠 qwen2.5-coder:7b']);
  // Kept in the browser: a reload keeps the choice.
  const reloaded = await freshPage(studio);
  assert.equal(await reloaded.evaluate(() => JSON.parse(localStorage.getItem('vantrel.modelChoice')).gemini), 'qwen2.5-coder:7b');
});

test('each tool\'s result folds under its tool line; "pensando…" shows the step and the seconds', { timeout: 90000 }, async () => {
  const page = await cleanPage();
  const root = tempDir('vantrel-work-');
  writeFileSync(join(root, 'a.txt'), 'uno\ndos\ntres\n');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  upstream.queue(
    streamed([toolCall('list_dir', '<path>.</path>')]),
    streamed([toolCall('read_file', '<path>a.txt</path>')], { firstDelayMs: 2500 }),
    streamed([toolCall('run_command', '<command>echo salida; exit 3</command>')]),
    streamed(['hecho']),
  );
  await page.fill('#chat-input', 'trabaja');
  await click(page.locator('#btn-send'));
  // The indicator keeps its text; the seconds and the step are on the line under it.
  await page.waitForFunction(() => {
    const indicator = document.querySelector('span[id^="loading-"]')?.closest('.msg');
    return indicator?.textContent.trim() === '🤖 QUORVEN pensando... (Paso 2)' &&
      /^⏱️ [1-9] s · paso 2 de 10$/.test(indicator.nextElementSibling?.textContent ?? '');
  }, null, STEP_LIMIT);
  await waitForRunEnd(page);
  const folds = await page.evaluate(() => [...document.querySelectorAll('.tool-result')].map((fold) => ({
    under: fold.previousElementSibling.textContent.trim(),
    open: fold.open,
    summary: fold.querySelector('summary').textContent,
    shownClosed: fold.querySelector('pre').checkVisibility(),
  })));
  assert.deepEqual(folds.map(({ under, open, summary }) => [under, open, summary]), [
    ['🛠️ Ejecutando herramienta: list_dir...', false, '📂 1 entrada'],
    ['🛠️ Ejecutando herramienta: read_file...', false, '📄 3 líneas leídas'],
    ['🛠️ Ejecutando herramienta: run_command...', false, '❌ Terminó con exit status 3'],
  ]);
  assert.ok(folds.every((fold) => fold.shownClosed === false), 'folded');
  await click(page.locator('.tool-result summary').nth(1));
  const opened = await page.evaluate(() => {
    const fold = document.querySelectorAll('.tool-result')[1];
    return { open: fold.open, text: fold.querySelector('pre').textContent, shown: fold.querySelector('pre').checkVisibility() };
  });
  assert.deepEqual([opened.open, opened.text], [true, 'uno\ndos\ntres\n']);
  assert.equal(opened.shown, true);
  const commandFold = await page.evaluate(() => document.querySelectorAll('.tool-result')[2].querySelector('pre').textContent);
  assert.equal(commandFold, 'salida\n\nError: exit status 3');
});

test('upstream errors with both error and message: the chat shows the message, before or during the answer', { timeout: 60000 }, async () => {
  const page = await cleanPage();
  const cases = [
    [failing(404, { error: 'Not Found', message: 'model "llama3.2:3b" is not installed, pull it first' }),
      'API returned 404: model "llama3.2:3b" is not installed, pull it first'],
    [pieces([chunkFrame({ choices: [{ delta: { content: 'a medias' } }] }), chunkFrame({ error: 'Internal Server Error', message: 'out of memory loading llama3.2:3b' })]),
      'API returned 502: the model server reported: out of memory loading llama3.2:3b'],
  ];
  for (const [reply, shown] of cases) {
    upstream.queue(reply);
    await sendAndWait(page, 'hola');
    const last = (await chatMessages(page)).at(-1);
    assert.equal(last.role, 'system');
    assert.equal(last.text, '❌ Error de red o API: ' + shown);
  }
});

test('a huge reply written piece by piece never freezes the page while it shows, and arrives whole', { timeout: 90000 }, async (t) => {
  const page = await cleanPage();
  // Emphasis the Markdown parser reads in time that grows with the square of a
  // paragraph, in 4 KB pieces: the answer being written is rendered again and again.
  const paragraph = '**a '.repeat(500) + '\n\n';
  const reply = paragraph.repeat(2000) + 'FIN';
  const deltas = [];
  for (let at = 0; at < reply.length; at += 4096) deltas.push(reply.slice(at, at + 4096));
  upstream.queue(streamed(deltas, { gapMs: 1 }));
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((entry) => entry.duration))).observe({ type: 'longtask' });
  });
  await page.fill('#chat-input', 'escribe mucho');
  await click(page.locator('#btn-send'));
  await waitForRunEnd(page, 60000);
  await page.waitForFunction(() => [...document.querySelectorAll('#chat-messages .msg.assistant')].at(-1)
    ?.querySelector('.reply-plain')?.dataset.complete === 'true', null, STEP_LIMIT);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
  const seen = await page.evaluate(() => {
    const answer = [...document.querySelectorAll('#chat-messages .msg.assistant')].at(-1);
    return { longest: Math.max(0, ...window.longTasks), end: answer.textContent.trimEnd().slice(-3) };
  });
  t.diagnostic(`longest task ${Math.round(seen.longest)} ms`);
  assert.equal(seen.end, 'FIN');
  assert.ok(seen.longest <= 200, `a task of ${seen.longest} ms`);
});

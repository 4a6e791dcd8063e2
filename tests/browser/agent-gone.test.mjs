// The agent going away under an open studio (./run.sh stopped): the page says so
// and how to start it, keeps the unsaved text, holds the save asked for meanwhile,
// the chat blames the agent and not the model bridge, and once an agent answers
// again on the same port the bar goes by itself and the held save lands.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent } from '../http/agent.mjs';
import { ARTIFACTS, assertReachable, click, editorReady, openStudio, tempDir } from './harness.mjs';

let studio;
let page;
let root;
let secondAgent = null;

before(async () => {
  root = tempDir('vantrel-agent-gone-');
  writeFileSync(join(root, 'notas.txt'), 'uno\n');
  studio = await openStudio({ root, openAtStart: true, settings: { orchestratorUrl: '' } });
  page = studio.page;
  await editorReady(page);
});

after(async () => {
  await studio?.close();
  await secondAgent?.stop();
  rmSync(root, { recursive: true, force: true });
});

test('agent gone: the bar says how to start it, Ctrl+S waits, the chat names the agent; back on the same port, it clears and the save lands', { timeout: 120000 }, async () => {
  const offline = page.locator('#agent-offline');
  await click(page.locator('#file-tree .tree-row', { hasText: 'notas.txt' }));
  await page.waitForFunction(() => currentFilePath === 'notas.txt' && editor.getValue() === 'uno\n');
  assert.equal(await offline.isVisible(), false);

  await studio.agent.stop();
  // Seen at once, before the page asks the agent anything.
  await offline.waitFor({ state: 'visible', timeout: 5000 });
  await assertReachable(offline);
  assert.match(await offline.innerText(), /Agente desconectado[\s\S]*\.\/run\.sh/);
  await click(page.locator('#monaco-root .view-lines'));
  await page.keyboard.press('Control+End');
  await page.keyboard.type('dos');
  await page.keyboard.press('Control+s');

  const status = page.locator('#editor-status');
  await page.waitForFunction(() => document.getElementById('editor-status').textContent.includes('se guardará cuando vuelva'));
  await assertReachable(status);
  assert.equal(await page.evaluate(() => editor.getValue()), 'uno\ndos');
  assert.equal(readFileSync(join(root, 'notas.txt'), 'utf8'), 'uno\n');

  // A request to the assistant meanwhile: the chat says the agent is gone.
  await page.fill('#chat-input', 'hola');
  await click(page.locator('#btn-send'));
  const said = page.locator('#chat-messages .msg.system', { hasText: 'El agente no responde' });
  await said.waitFor();
  const lines = await page.locator('#chat-messages .msg.system').allInnerTexts();
  assert.ok(!lines.some((line) => /puente/.test(line)), lines.join('\n'));
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, 'agent-gone.png') });

  // Retried by itself: nothing is clicked once the agent is back.
  secondAgent = await startAgent({ args: [root], home: studio.home, env: { VANTREL_BRIDGE_KEY_FILE: studio.keyFile } });
  await offline.waitFor({ state: 'hidden', timeout: 15000 });
  const deadline = Date.now() + 10000;
  while (readFileSync(join(root, 'notas.txt'), 'utf8') !== 'uno\ndos' && Date.now() < deadline) await page.waitForTimeout(50);
  assert.equal(readFileSync(join(root, 'notas.txt'), 'utf8'), 'uno\ndos');
  await page.waitForFunction(() => !document.querySelector('#tab-bar .tab.dirty'));
});

test('an agent back with another project root gets no held save: the status says so and the edit stays unsaved', { timeout: 120000 }, async () => {
  const other = tempDir('vantrel-agent-gone-other-');
  const offline = page.locator('#agent-offline');
  await secondAgent.stop();
  await offline.waitFor({ state: 'visible', timeout: 5000 });
  await click(page.locator('#monaco-root .view-lines'));
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' tres');
  await page.keyboard.press('Control+s');
  await page.waitForFunction(() => document.getElementById('editor-status').textContent.includes('se guardará cuando vuelva'));
  secondAgent = await startAgent({ args: [other], home: studio.home, env: { VANTREL_BRIDGE_KEY_FILE: studio.keyFile } });
  await offline.waitFor({ state: 'hidden', timeout: 15000 });
  await page.waitForFunction(() => document.getElementById('editor-status').textContent.includes('otra carpeta de proyecto'));
  assert.equal(readFileSync(join(root, 'notas.txt'), 'utf8'), 'uno\ndos');
  assert.deepEqual(readdirSync(other), []);
  assert.equal(await page.evaluate(() => editor.getValue()), 'uno\ndos tres');
  assert.equal(await page.locator('#tab-bar .tab.dirty').count(), 1);
  rmSync(other, { recursive: true, force: true });
});

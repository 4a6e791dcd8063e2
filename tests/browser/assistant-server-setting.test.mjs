// "⚙️ Ajustes" sets the model server's address and key: the bridge takes them at once,
// "probar" and the model select speak of the new server, and the page keeps no key.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { freshPage, openAssistantStudio, sendAndWait } from './assistant-helpers.mjs';
import { click, tempDir } from './harness.mjs';
import { healthBecomes, startBridge } from '../bridge/bridge.mjs';
import { startUpstream, streamed } from '../bridge/upstream-stand-in.mjs';

const BRIDGE_BIN = join(dirname(process.env.VANTREL_BIN || new URL('../../build/vantrel', import.meta.url).pathname), 'vantrel-bridge');
const STEP_LIMIT = { timeout: 30000 };
const KEY = 'sk-browser-cccccccccccc3333';

let studio;
let first;
let second;
let bridge;

before(async () => {
  first = await startUpstream({ port: 11434, models: ['llama3.2:3b'] });
  second = await startUpstream({ port: 11435, models: ['otro-modelo'] });
  const keyFile = join(tempDir('vantrel-key-'), 'bridge-key');
  bridge = await startBridge({ VANTREL_BRIDGE_KEY_FILE: keyFile }, { bin: BRIDGE_BIN });
  await healthBecomes(200);
  studio = await openAssistantStudio({ settings: { orchestratorUrl: '' }, keyFile });
}, { timeout: 120000 });

after(async () => {
  await studio?.close();
  await bridge?.stop();
  await first?.close();
  await second?.close();
}, { timeout: 60000 });

test('the address and key typed in "⚙️ Ajustes" go to the bridge, which uses them at once; the page keeps no key', { timeout: 90000 }, async () => {
  const page = await freshPage(studio);
  await click(page.locator('.assistant-settings summary'));
  await page.waitForFunction(() => document.getElementById('model-server-url').value === 'http://127.0.0.1:11434', null, STEP_LIMIT);
  assert.equal(await page.textContent('#model-server-key-state'), 'sin clave');

  // A refused address says why and changes nothing.
  await page.fill('#model-server-url', 'ftp://127.0.0.1:21');
  await click(page.locator('#model-server-save'));
  await page.waitForFunction(() => document.getElementById('model-server-status').textContent.startsWith('❌'), null, STEP_LIMIT);
  assert.match(await page.textContent('#model-server-status'), /only http and https model servers/);
  assert.equal(await page.textContent('#model-server-address'), 'http://127.0.0.1:11434');

  await page.fill('#model-server-url', 'http://127.0.0.1:11435');
  await page.fill('#model-server-key', KEY);
  await click(page.locator('#model-server-save'));
  await page.waitForFunction(() => document.getElementById('model-server-status').textContent.startsWith('✅'), null, STEP_LIMIT);
  assert.match(await page.textContent('#model-server-status'), /^✅ Responde en \d+ ms; sirve otro-modelo$/);
  assert.equal(await page.textContent('#model-server-address'), 'http://127.0.0.1:11435');
  assert.equal(await page.textContent('#model-server-key-state'), '🔑 puesta (…3333)');
  assert.equal(await page.inputValue('#model-server-key'), '', 'the typed key leaves the field once the bridge has it');
  await page.waitForSelector('#server-models option[value="server:otro-modelo"]', { state: 'attached', ...STEP_LIMIT });
  await page.screenshot({ path: '/tmp/assistant-server-setting.png' });
  const kept = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + document.cookie);
  assert.ok(!kept.includes(KEY) && !kept.includes('cccc3333'), 'no key in the page\'s storage');

  second.queue(streamed(['desde el otro'], { model: 'otro-modelo' }));
  await sendAndWait(page, 'hola');
  assert.equal(second.requests.at(-1).headers.authorization, 'Bearer ' + KEY);
  assert.equal(first.requests.length, 0);

  await click(page.locator('#model-server-forget-key'));
  await page.waitForFunction(() => document.getElementById('model-server-key-state').textContent === 'sin clave', null, STEP_LIMIT);
});

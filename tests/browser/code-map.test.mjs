// The code map in the prompt of the user's own bridge: the project's folders, files
// and symbols, the open file's folder first, asked afresh for each step so a save
// shows in the next prompt; the production orchestrator keeps the first files' excerpts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, assertReachable, click, tempDir } from './harness.mjs';
import { freshPage, openAssistantStudio, sendAndWait, startOwnBridge } from './assistant-helpers.mjs';

let studio;
let page;
const root = tempDir('vantrel-code-map-');

before(async () => {
  mkdirSync(join(root, 'src', 'parts'), { recursive: true });
  mkdirSync(join(root, 'docs'));
  writeFileSync(join(root, 'src', 'parts', 'wheel.js'), 'export function spinWheel() {\n  return 1;\n}\n');
  writeFileSync(join(root, 'src', 'engine.py'), 'class Engine:\n    pass\n');
  writeFileSync(join(root, 'docs', 'notes.txt'), 'notas\n');
  studio = await openAssistantStudio({ root, openAtStart: true });
  page = await freshPage(studio);
});
after(async () => {
  await studio?.close();
});

const mapOf = (prompt) => {
  const start = prompt.indexOf('\n--- START PROJECT MAP ---\n');
  return start < 0 ? null : prompt.slice(start, prompt.indexOf('\n--- END ---\n', start));
};

test('the bridge\'s prompt carries the map, the open file\'s folder first, and the next prompt sees a save', { timeout: 120000 }, async () => {
  const local = await startOwnBridge(studio);
  try {
    await page.evaluate(() => loadFile('src/parts/wheel.js'));
    await page.waitForFunction(() => currentFilePath === 'src/parts/wheel.js' && editor.getValue().includes('spinWheel'));
    await page.selectOption('#model-select', 'gpt');
    local.queue('Visto.');
    await sendAndWait(page, '¿qué hay aquí?');
    const first = mapOf(local.prompts[0].prompt);
    assert.ok(first, local.prompts[0].prompt);
    assert.doesNotMatch(local.prompts[0].prompt, /START PROJECT CONTEXT/);
    assert.match(first, /^src\/parts\/\n {2}wheel\.js: function spinWheel$/m);
    assert.match(first, /^ {2}engine\.py: class Engine$/m);
    // The open file's folder, then its parent, then the rest.
    const folders = first.split('\n').filter((line) => /^\S.*\/$/.test(line));
    assert.deepEqual(folders, ['src/parts/', 'src/', './', 'docs/']);

    // An edit saved with Ctrl+S: the next step's map has the new symbol.
    await click(page.locator('#monaco-root .view-lines'));
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\nexport class Brake {}\n');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !document.querySelector('#tab-bar .tab.dirty'));
    local.queue('Visto otra vez.');
    await sendAndWait(page, '¿y ahora?');
    assert.match(mapOf(local.prompts[1].prompt), /^ {2}wheel\.js: function spinWheel, class Brake$/m);

    // Its share is a setting of ⚙️ Ajustes; 0 leaves the map out.
    await click(page.locator('.assistant-settings summary'));
    const share = page.locator('#code-map-share');
    await assertReachable(share);
    assert.equal(await share.inputValue(), '10');
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, 'code-map-setting.png') });
    await share.fill('0');
    await share.press('Tab');
    local.queue('Sin mapa.');
    await sendAndWait(page, 'sin mapa');
    assert.equal(mapOf(local.prompts[2].prompt), null);
    await share.fill('10');
    await share.press('Tab');
  } finally {
    await local.close();
  }
});

test('the production orchestrator keeps the first files\' excerpts, with no map', { timeout: 60000 }, async () => {
  await page.selectOption('#model-select', 'claude');
  studio.production.queue('Hola, Jefe.');
  await sendAndWait(page, 'hola');
  const prompt = studio.production.prompts.at(-1).prompt;
  assert.match(prompt, /--- START PROJECT CONTEXT ---\n--- docs\/notes\.txt ---\nnotas/);
  assert.equal(mapOf(prompt), null);
});

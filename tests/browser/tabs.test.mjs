// Tabs keep their own text, undo history and scroll; a tab with unsaved edits is
// marked, asks before it closes, and a newer file on disk never silently replaces it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, click, editorReady, editorText, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const LONG = Array.from({ length: 400 }, (_, i) => `const line${i} = ${i};`).join('\n') + '\n';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-tabs-');
  writeFileSync(join(root, 'style.css'), 'h1 { color: red; }\n');
  writeFileSync(join(root, 'app.js'), LONG);
  writeFileSync(join(root, 'notes.md'), '# notes\n');
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const tab = (name) => page.locator('#tab-bar .tab', { hasText: name });
const dialog = page => page.locator('.choice-dialog');

async function openFile(path) {
  await page.evaluate((target) => loadFile(target), path);
  await page.waitForFunction((target) => currentFilePath === target, path);
}

async function typeAtEnd(text) {
  await page.evaluate(() => {
    const end = editor.getModel().getFullModelRange().getEndPosition();
    editor.setPosition(end);
    editor.focus();
  });
  await page.keyboard.type(text);
}

const scrollTop = () => page.evaluate(() => editor.getScrollTop());

test('going back to a tab finds its edits, its undo history and its scroll; the tab is marked', async () => {
  await openFile('app.js');
  await page.evaluate(() => editor.setScrollTop(3000));
  await page.waitForFunction(() => editor.getScrollTop() === 3000);
  await openFile('style.css');
  await typeAtEnd('p{}');
  await tab('style.css').locator('.tab-unsaved').waitFor();
  assert.equal(await tab('app.js').locator('.tab-unsaved').count(), 0);

  await click(tab('app.js'));
  await page.waitForFunction(() => currentFilePath === 'app.js');
  assert.equal(await scrollTop(), 3000);
  assert.equal(await editorText(page), LONG);

  await click(tab('style.css'));
  await page.waitForFunction(() => currentFilePath === 'style.css');
  assert.equal(await editorText(page), 'h1 { color: red; }\np{}');
  // The file on disk is untouched, and opening it again from the tree keeps the edits too.
  assert.equal(readFileSync(join(root, 'style.css'), 'utf8'), 'h1 { color: red; }\n');
  await openFile('style.css');
  assert.equal(await editorText(page), 'h1 { color: red; }\np{}');

  await page.evaluate(() => editor.focus());
  for (let i = 0; i < 3; i++) await page.keyboard.press('Control+z');
  await page.waitForFunction(() => editor.getValue() === 'h1 { color: red; }\n');
  await tab('style.css').locator('.tab-unsaved').waitFor({ state: 'detached' });

  // Saved, the mark goes.
  await typeAtEnd('b{}');
  await tab('style.css').locator('.tab-unsaved').waitFor();
  await page.keyboard.press('Control+s');
  await tab('style.css').locator('.tab-unsaved').waitFor({ state: 'detached' });
  assert.equal(readFileSync(join(root, 'style.css'), 'utf8'), 'h1 { color: red; }\nb{}');
});

test('closing a tab with unsaved edits asks: Esc and Cancel keep it, save-and-close writes, discard drops', async () => {
  await openFile('notes.md');
  await typeAtEnd('mine');
  await tab('notes.md').locator('.tab-unsaved').waitFor();

  await click(tab('notes.md').locator('.tab-close'));
  await dialog(page).waitFor();
  assert.match(await dialog(page).textContent(), /notes\.md/);
  await page.keyboard.press('Escape');
  await dialog(page).waitFor({ state: 'detached' });
  await click(tab('notes.md').locator('.tab-close'));
  await click(dialog(page).locator('[data-choice="cancel"]'));
  assert.equal(await tab('notes.md').count(), 1);
  assert.equal(await editorText(page), '# notes\nmine');

  await click(tab('notes.md').locator('.tab-close'));
  await click(dialog(page).locator('[data-choice="save"]'));
  await tab('notes.md').waitFor({ state: 'detached' });
  assert.equal(readFileSync(join(root, 'notes.md'), 'utf8'), '# notes\nmine');

  await openFile('notes.md');
  await typeAtEnd('!');
  await tab('notes.md').locator('.tab-unsaved').waitFor();
  await click(tab('notes.md').locator('.tab-close'));
  await click(dialog(page).locator('[data-choice="discard"]'));
  await tab('notes.md').waitFor({ state: 'detached' });
  assert.equal(readFileSync(join(root, 'notes.md'), 'utf8'), '# notes\nmine');
  // A tab without edits closes without asking.
  await click(tab('app.js').locator('.tab-close'));
  await tab('app.js').waitFor({ state: 'detached' });
  assert.equal(await dialog(page).count(), 0);
});

test('a file changed on disk: a clean tab takes it, a tab with edits lets the user choose', async () => {
  await openFile('app.js');
  await openFile('style.css');
  writeFileSync(join(root, 'app.js'), 'changed();\n');
  await click(tab('app.js'));
  await page.waitForFunction(() => editor.getValue() === 'changed();\n');
  assert.equal(await tab('app.js').locator('.tab-unsaved').count(), 0);

  await typeAtEnd('mine();');
  writeFileSync(join(root, 'app.js'), 'disk();\n');
  await click(tab('style.css'));
  await click(tab('app.js'));
  const status = page.locator('#editor-status');
  await click(status.locator('.keep-mine'));
  assert.equal(await editorText(page), 'changed();\nmine();');
  assert.equal(await tab('app.js').locator('.tab-unsaved').count(), 1);

  writeFileSync(join(root, 'app.js'), 'disk again();\n');
  await page.evaluate(() => studioModules.editor.refreshTabFromDisk('app.js'));
  await click(status.locator('.take-disk'));
  assert.equal(await editorText(page), 'disk again();\n');
  await tab('app.js').locator('.tab-unsaved').waitFor({ state: 'detached' });
  // Taking the disk's text is one edit: Ctrl+Z brings the user's text back.
  await page.evaluate(() => editor.focus());
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), 'changed();\nmine();');
  await tab('app.js').locator('.tab-unsaved').waitFor();
  assert.equal(await status.isVisible(), false);
});

test('files of the same name: their tabs show the folders; the open file\'s path is above the editor and in the title', async () => {
  for (const folder of ['a', 'b', 'c/d']) {
    mkdirSync(join(root, folder), { recursive: true });
    writeFileSync(join(root, folder, 'f12.js'), `// ${folder}\n`);
  }
  for (const path of ['a/f12.js', 'b/f12.js', 'c/d/f12.js']) await openFile(path);
  const hints = () => page.locator('#tab-bar .tab').evaluateAll((tabs) => tabs
    .filter((tab) => tab.textContent.includes('f12.js'))
    .map((tab) => tab.querySelector('.tab-folder')?.textContent ?? ''));
  assert.deepEqual(await hints(), ['a', 'b', 'd']);
  // A name of its own shows none.
  assert.equal(await tab('style.css').locator('.tab-folder').count(), 0);

  const path = page.locator('#editor-path');
  assert.equal(await path.textContent(), 'c/d/f12.js');
  assert.ok(await path.isVisible());
  assert.equal(await page.title(), 'c/d/f12.js — TALVOR Vantrel');
  await click(page.locator('#tab-bar .tab', { has: page.locator('.tab-folder', { hasText: /^a$/ }) }));
  await page.waitForFunction(() => currentFilePath === 'a/f12.js');
  assert.equal(await path.textContent(), 'a/f12.js');
  await typeAtEnd('x');
  await page.waitForFunction(() => document.title === '● a/f12.js — TALVOR Vantrel');
  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(ARTIFACTS, `tabs-same-name-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1400, height: 860 });
});

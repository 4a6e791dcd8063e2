// The studio from the keyboard alone, and what assistive technology is told: the
// tree, the tabs, the editor's way out, the splitters and the folder picker by keys;
// axe-core (injected by the test from node_modules, never carried by the agent)
// finds no serious or critical fault on the signed-in workspace, the folder picker,
// the search panel, the tree's menu and an approval card.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, assertReachable, click, editorReady, reachStudioModules, tempDir } from './harness.mjs';
import { openAssistantStudio, toolCall, waitForRunEnd } from './assistant-helpers.mjs';

const AXE_SOURCE = readFileSync(new URL('../../node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-keys-');
  mkdirSync(join(root, 'src'));
  writeFileSync(join(root, 'index.html'), '<!doctype html><title>x</title><p>hola</p>\n');
  writeFileSync(join(root, 'src', 'app.js'), 'const a = 1;\nconsole.log(a);\n');
  writeFileSync(join(root, 'src', 'util.js'), 'export const b = 2;\n');
  studio = await openAssistantStudio({ root, openAtStart: true });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
  await page.locator('#file-tree .tree-row').first().waitFor();
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

// The serious and critical findings of axe-core on the page (or inside `within`).
async function axeFindings(within = null) {
  await page.evaluate(AXE_SOURCE);
  const found = await page.evaluate(async (context) => {
    const results = await window.axe.run(context ? { include: [context] } : document, { resultTypes: ['violations'] });
    return results.violations
      .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
      .map((violation) => ({ id: violation.id, impact: violation.impact, nodes: violation.nodes.map((node) => node.target.join(' ') + ': ' + node.failureSummary).slice(0, 5) }));
  }, within);
  return found;
}

async function assertNoSeriousFindings(screen, within = null) {
  const found = await axeFindings(within);
  assert.deepEqual(found, [], screen + ':\n' + JSON.stringify(found, null, 2));
}

const focused = () => page.evaluate(() => {
  const element = document.activeElement;
  return { id: element.id, className: String(element.className), text: element.textContent.trim().slice(0, 60), path: element.dataset?.path ?? null };
});

// Presses Tab until the focus is on what `isTarget` says, at most `limit` times.
async function tabUntil(isTarget, limit = 15) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if (isTarget(await focused())) return;
  }
  assert.fail('Tab never reached it; the focus is on ' + JSON.stringify(await focused()));
}

test('the tree by keys: one Tab stop, arrows, Enter opens, F2 renames, Shift+F10 and the context-menu key open its menu', { timeout: 90000 }, async () => {
  await page.locator('#btn-open-folder').focus();
  await tabUntil((element) => element.className.includes('tree-row'));
  assert.deepEqual(await page.locator('#file-tree .tree-row').evaluateAll((rows) => rows.map((row) => row.tabIndex)), [0, -1, -1, -1]);
  assert.equal((await focused()).path, 'index.html');
  await page.keyboard.press('ArrowDown');
  assert.equal((await focused()).path, 'src');
  // Left folds the open folder, Right unfolds it and then goes into it.
  await page.keyboard.press('ArrowLeft');
  await page.waitForFunction(() => document.querySelectorAll('#file-tree .tree-row').length === 2);
  assert.equal(await page.locator('#file-tree .tree-row[data-path="src"]').getAttribute('aria-expanded'), 'false');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => document.querySelectorAll('#file-tree .tree-row').length === 4);
  await page.keyboard.press('ArrowRight');
  assert.equal((await focused()).path, 'src/app.js');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => currentFilePath === 'src/app.js');
  assert.equal((await focused()).path, 'src/app.js');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await focused()).path, 'src');

  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('F2');
  const name = page.locator('.name-dialog .name-input');
  await name.waitFor();
  assert.equal(await name.inputValue(), 'app.js');
  await page.keyboard.press('Escape');
  await name.waitFor({ state: 'detached' });
  assert.equal((await focused()).path, 'src/app.js');

  for (const key of ['Shift+F10', 'ContextMenu']) {
    await page.keyboard.press(key);
    const menu = page.locator('.tree-menu');
    await assertReachable(menu);
    assert.equal((await focused()).text, '📄 Nuevo archivo', key);
    await page.keyboard.press('ArrowDown');
    assert.equal((await focused()).text, '📁 Nueva carpeta', key);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal((await focused()).text, '🗑️ Eliminar', key);
    if (key === 'ContextMenu') {
      mkdirSync(ARTIFACTS, { recursive: true });
      await page.screenshot({ path: join(ARTIFACTS, 'tree-menu-keys.png') });
      await assertNoSeriousFindings('the tree menu');
    }
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal((await focused()).path, 'src/app.js', key);
  }
});

test('tabs by keys: arrows and Enter on the tab bar, Ctrl+Tab to the next, Ctrl+W closes the current; Delete on a tab', { timeout: 60000 }, async () => {
  for (const path of ['index.html', 'src/util.js']) await page.evaluate((p) => loadFile(p), path);
  await page.waitForFunction(() => currentFilePath === 'src/util.js' && document.querySelectorAll('#tab-bar .tab').length === 3);
  const tabs = () => page.locator('#tab-bar .tab').evaluateAll((all) => all.map((tab) => [tab.dataset.path, tab.getAttribute('aria-selected'), tab.tabIndex]));
  assert.deepEqual(await tabs(), [['src/app.js', 'false', -1], ['index.html', 'false', -1], ['src/util.js', 'true', 0]]);
  await page.locator('#tab-bar .tab.active').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal((await focused()).path, 'src/app.js');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => currentFilePath === 'src/app.js');
  assert.equal((await focused()).path, 'src/app.js');
  await page.keyboard.press('Control+Tab');
  await page.waitForFunction(() => currentFilePath === 'index.html');
  await page.keyboard.press('Control+Shift+Tab');
  await page.waitForFunction(() => currentFilePath === 'src/app.js');
  await page.keyboard.press('Control+w');
  await page.waitForFunction(() => document.querySelectorAll('#tab-bar .tab').length === 2 && currentFilePath === 'src/util.js');
  await page.locator('#tab-bar .tab[data-path="index.html"]').focus();
  await page.keyboard.press('Delete');
  await page.waitForFunction(() => document.querySelectorAll('#tab-bar .tab').length === 1);
  assert.equal((await focused()).path, 'src/util.js');
});

test('the editor: Ctrl+M makes Tab leave it, with the shortcut shown under it; a focused splitter moves with the arrows', { timeout: 60000 }, async () => {
  await page.evaluate(() => loadFile('src/app.js'));
  await page.waitForFunction(() => currentFilePath === 'src/app.js');
  const toggle = page.locator('#editor-tab-focus');
  await assertReachable(toggle);
  assert.match(await toggle.innerText(), /Tab: sangría \(Ctrl\+M\)/);
  await click(page.locator('#monaco-root .view-lines'));
  await page.keyboard.press('Control+m');
  await page.waitForFunction(() => document.getElementById('editor-tab-focus').textContent.includes('sale del editor'));
  const text = await page.evaluate(() => editor.getValue());
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.getElementById('monaco-root').contains(document.activeElement)), false);
  assert.equal(await page.evaluate(() => editor.getValue()), text);
  // Back to typing tabs, as the editor starts: from the command palette, which names the keys.
  await page.keyboard.press('Control+Shift+P');
  await page.keyboard.type('Tab en el editor');
  assert.match(await page.locator('#command-palette .choice-item.selected').innerText(), /Ctrl\+M/);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('editor-tab-focus').textContent.includes('sangría'));

  const splitter = page.locator('#resize-sidebar');
  const width = () => page.evaluate(() => Math.round(document.querySelector('.sidebar').getBoundingClientRect().width));
  const before = await width();
  await splitter.focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await width(), before + 20);
  assert.equal(await splitter.getAttribute('aria-valuenow'), String(before + 20));
  await page.keyboard.press('ArrowLeft');
  assert.equal(await width(), before);
});

test('the folder picker by keys: focus in its list, arrows and Enter walk, Esc gives the focus back; axe on it and the workspace', { timeout: 90000 }, async () => {
  await assertNoSeriousFindings('the signed-in workspace');
  mkdirSync(join(studio.home, 'proyectos'), { recursive: true });
  await page.locator('#btn-open-folder').focus();
  await page.keyboard.press('Enter');
  const list = page.locator('#folder-list');
  await page.waitForFunction(() => document.activeElement.classList.contains('folder-item'));
  await assertReachable(list);
  const first = await focused();
  await page.keyboard.press('ArrowDown');
  assert.notEqual((await focused()).text, first.text);
  await page.keyboard.press('ArrowUp');
  assert.equal((await focused()).text, first.text);
  await assertNoSeriousFindings('the folder picker');
  await page.screenshot({ path: join(ARTIFACTS, 'folder-picker-keys.png') });
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'hidden' });
  assert.equal((await focused()).id, 'btn-open-folder');
});

test('the search panel: the field names the selected result; axe finds nothing serious', { timeout: 60000 }, async () => {
  await page.locator('#btn-open-folder').focus();
  await page.keyboard.press('Control+Shift+F');
  const input = page.locator('.search-panel .search-input');
  await input.waitFor();
  await page.keyboard.type('const');
  await page.locator('.search-match').first().waitFor();
  await page.keyboard.press('ArrowDown');
  const active = await input.getAttribute('aria-activedescendant');
  assert.equal(await page.locator('#' + active).getAttribute('aria-selected'), 'true');
  await assertNoSeriousFindings('the search panel');
  await page.screenshot({ path: join(ARTIFACTS, 'search-panel-keys.png') });
  await page.keyboard.press('Escape');
  await input.waitFor({ state: 'detached' });
});

test('the chat is a live log: an approval card arrives in it, answered by keys; axe finds nothing serious on the card', { timeout: 90000 }, async () => {
  await page.evaluate(() => localStorage.setItem('vantrel.askBeforeActing', 'true'));
  await page.reload();
  await studio.signIn(page);
  await reachStudioModules(page);
  await page.waitForFunction(() => Boolean(window.talvorToken));
  const log = page.locator('#chat-messages');
  assert.equal(await log.getAttribute('role'), 'log');
  assert.equal(await log.getAttribute('aria-live'), 'polite');
  studio.production.reset();
  studio.production.queue(toolCall('write_file', '<path>nuevo.txt</path><content>hola</content>'), 'listo');
  await page.locator('#chat-input').focus();
  await page.keyboard.type('escribe');
  await page.keyboard.press('Enter');
  const card = page.locator('#chat-messages .approval-card');
  await card.waitFor();
  await assertReachable(card.locator('.approval-allow'));
  await assertNoSeriousFindings('an approval card');
  await page.screenshot({ path: join(ARTIFACTS, 'approval-card-keys.png') });
  await card.locator('.approval-reject').focus();
  await page.keyboard.press('Enter');
  await waitForRunEnd(page);
  assert.equal(await page.locator('#chat-messages .msg.assistant').last().innerText(), 'listo');
  await page.evaluate(() => localStorage.removeItem('vantrel.askBeforeActing'));
});

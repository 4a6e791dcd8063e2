// The project is there when the studio opens: the folder the agent was started
// with opens as the page loads, and after a reload the folder, the tabs (unsaved
// text included) and the conversation come back; a switch of project keeps the
// workspace of the one left behind.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, editorReady, editorText, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const home = tempDir('vantrel-restore-home-');
const root = join(home, 'web');
const other = join(home, 'other');
mkdirSync(root);
mkdirSync(other);
writeFileSync(join(root, 'index.html'), '<h1>hola</h1>\n');
writeFileSync(join(root, 'style.css'), 'h1 { color: red; }\n');
writeFileSync(join(root, 'app.js'), 'start();\n');
writeFileSync(join(other, 'readme.txt'), 'other\n');

let studio = null;
after(async () => {
  await studio?.close();
  rmSync(home, { recursive: true, force: true });
});

const treeNames = (page) => page.locator('#file-tree .tree-name').allTextContents();
const tabNames = (page) => page.locator('#tab-bar .tab').evaluateAll((tabs) =>
  tabs.map((tab) => tab.firstChild.textContent + (tab.classList.contains('dirty') ? ' ●' : '')));

async function settled(page) {
  await page.waitForLoadState('networkidle');
  await editorReady(page);
}

test('without a start folder the page waits for a choice, as before', { timeout: 60000 }, async () => {
  studio = await openStudio({ home, root });
  await settled(studio.page);
  assert.equal(await studio.page.locator('#file-tree .tree-empty').count(), 1);
  assert.equal(await studio.page.isVisible('#empty-state-container'), true);
  await studio.close();
  studio = null;
});

test('the start folder opens as the page loads, under the sign-in overlay', { timeout: 60000 }, async () => {
  studio = await openStudio({ home, root, openAtStart: true, signIn: false });
  const { page } = studio;
  await page.locator('#file-tree .tree-name', { hasText: 'style.css' }).waitFor();
  assert.equal(await page.isVisible('#lumra-auth-overlay'), true);
  await studio.signIn();
  assert.deepEqual(await treeNames(page), ['app.js', 'index.html', 'style.css']);
  const messages = (await page.locator('#chat-messages .msg.system').allTextContents()).map((m) => m.trim());
  assert.ok(messages.includes('📁 Carpeta base seleccionada: ' + root), messages.join(' | '));
  assert.equal(await page.isVisible('#btn-open-folder'), true);
});

test('a reload brings back the folder, the tabs with their unsaved text and the conversation', { timeout: 90000 }, async () => {
  const { page } = studio;
  await editorReady(page);
  await page.evaluate(async () => {
    await loadFile('app.js');
    await loadFile('style.css');
    editor.setValue('h1 { color: blue; }\n');
    await loadFile('index.html');
    appendMsg('user', 'haz el **título** azul');
    conversationHistory.push('User: haz el título azul');
    // Secrets the page holds: neither may end up in the kept workspace.
    sessionStorage.setItem('vantrel.agentToken', 'agent-secret-123');
    window.talvorToken = window.talvorToken || 'identity-secret-456';
  });
  await page.locator('#tab-bar .tab.dirty', { hasText: 'style.css' }).waitFor();
  const identity = await page.evaluate(() => window.talvorToken);
  await page.reload();
  await studio.signIn();
  await reachStudioModules(page);
  await page.locator('#tab-bar .tab', { hasText: 'style.css' }).waitFor();
  await page.waitForFunction(() => currentFilePath === 'index.html');
  assert.deepEqual(await tabNames(page), ['📄 app.js', '📄 style.css ●', '📄 index.html']);
  assert.deepEqual(await treeNames(page), ['app.js', 'index.html', 'style.css']);
  await click(page.locator('#tab-bar .tab', { hasText: 'style.css' }));
  await page.waitForFunction(() => currentFilePath === 'style.css');
  assert.equal(await editorText(page), 'h1 { color: blue; }\n');

  const chat = await page.locator('#chat-messages .msg.user').evaluateAll((ms) => ms.map((m) => m.innerHTML));
  assert.deepEqual(chat, ['<p>haz el <strong>título</strong> azul</p>\n']);
  assert.deepEqual(await page.evaluate(() => conversationHistory), ['User: haz el título azul']);
  const kept = await page.evaluate(() => Object.keys(localStorage).map((key) => key + '=' + localStorage.getItem(key)).join('\n'));
  assert.ok(!kept.includes('agent-secret-123'), 'the agent token is not kept');
  assert.ok(!kept.includes(identity), 'the identity token is not kept');
  assert.ok(!kept.includes('start();'), 'a file without edits is read again, not kept');
});

test('unsaved text kept over a file changed on disk meanwhile: the user chooses', { timeout: 90000 }, async () => {
  const { page } = studio;
  await page.waitForFunction(() => document.querySelector('#tab-bar .tab.dirty'));
  // The page saves a moment after a change and as it goes away.
  writeFileSync(join(root, 'style.css'), 'h1 { color: green; }\n');
  await page.reload();
  await studio.signIn();
  await page.locator('#tab-bar .tab', { hasText: 'style.css' }).waitFor();
  await page.waitForFunction(() => currentFilePath === 'style.css');
  await page.locator('#editor-status .keep-mine').waitFor();
  assert.equal(await editorText(page), 'h1 { color: blue; }\n');
  await click(page.locator('#editor-status .take-disk'));
  assert.equal(await editorText(page), 'h1 { color: green; }\n');
});

test('switching projects keeps the workspace of the one left; going back brings it again', { timeout: 90000 }, async () => {
  const { page } = studio;
  await page.evaluate(() => editor.setValue('h1 { color: gold; }\n'));
  await page.locator('#tab-bar .tab.dirty', { hasText: 'style.css' }).waitFor();
  for (const [folder, tree] of [[other, ['readme.txt']], [root, ['app.js', 'index.html', 'style.css']]]) {
    await click(page.locator('#btn-open-folder'));
    await page.locator('#folder-current-path', { hasText: home }).waitFor();
    await click(page.locator('.folder-item', { hasText: folder === root ? 'web' : 'other' }));
    await page.locator('#folder-current-path', { hasText: folder }).waitFor();
    await page.locator('#folder-list .folder-list-note').waitFor({ state: 'detached' });
    await click(page.locator('#btn-select-this-folder'));
    await page.waitForFunction((names) => [...document.querySelectorAll('#file-tree .tree-name')].map((n) => n.textContent).join('/') === names.join('/'), tree);
    if (folder === other) assert.equal(await page.locator('#tab-bar .tab').count(), 0);
  }
  await page.locator('#tab-bar .tab.dirty', { hasText: 'style.css' }).waitFor();
  await click(page.locator('#tab-bar .tab', { hasText: 'style.css' }));
  await page.waitForFunction(() => editor.getValue() === 'h1 { color: gold; }\n');
});

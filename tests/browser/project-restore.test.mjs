// The project is there when the studio opens: the folder the agent was started
// with opens as the page loads, and after a reload the folder, the tabs (unsaved
// text included) and the conversation come back; a switch of project keeps the
// workspace of the one left behind.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, click, editorReady, editorText, openStudio, reachStudioModules, tempDir } from './harness.mjs';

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
  const contextLines = () => page.locator('#chat-messages .msg.system', { hasText: '📋 Contexto' }).count();
  await page.locator('#chat-messages .msg.system', { hasText: '📋 Contexto' }).waitFor();
  assert.equal(await contextLines(), 1);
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
  // The context is built again, without a second line about it.
  await page.waitForFunction(() => projectContext.includes('--- app.js ---'));
  assert.equal(await contextLines(), 1);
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
  const shows = (folder) => page.waitForFunction((path) => document.getElementById('folder-current-path').textContent === path &&
    !document.querySelector('#folder-list .folder-list-note'), folder);
  const treeIs = (names) => page.waitForFunction((want) => [...document.querySelectorAll('#file-tree .tree-name')]
    .map((n) => n.textContent).join('/') === want.join('/'), names);
  // The picker opens at the project open now; the other one is beside it.
  await click(page.locator('#btn-open-folder'));
  await shows(root);
  await click(page.locator('.folder-item', { hasText: '..' }));
  await shows(home);
  await click(page.locator('.folder-item', { hasText: 'other' }));
  await shows(other);
  await click(page.locator('#btn-select-this-folder'));
  await treeIs(['readme.txt']);
  assert.equal(await page.locator('#tab-bar .tab').count(), 0);
  // Back through the recent projects, which leave out the one open now.
  await click(page.locator('#btn-open-folder'));
  // The picker still shows the folder it was left at until it has asked again.
  await page.locator('#recent-projects .recent-project').first().waitFor();
  await shows(other);
  // Newest first (the suite's other files' projects may follow).
  const recent = await page.locator('#recent-projects .recent-project').allTextContents();
  assert.equal(recent[0], '🕘 web', recent.join(' | '));
  assert.ok(!recent.includes('🕘 other'), recent.join(' | '));
  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(ARTIFACTS, `folder-picker-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1400, height: 860 });
  await click(page.locator('#recent-projects .recent-project', { hasText: 'web' }));
  await page.locator('#folder-picker-modal').waitFor({ state: 'hidden' });
  await treeIs(['app.js', 'index.html', 'style.css']);
  await page.locator('#tab-bar .tab.dirty', { hasText: 'style.css' }).waitFor();
  await click(page.locator('#tab-bar .tab', { hasText: 'style.css' }));
  await page.waitForFunction(() => editor.getValue() === 'h1 { color: gold; }\n');
});

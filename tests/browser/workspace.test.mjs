// The workspace as a signed-in user drives it: folder picker, sidebar tree, tabs,
// saving, preview and its sandbox, and names from the disk shown as text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, click, editorReady, editorText, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const HOSTILE = `<img src=x onerror="window.hostileRan=1">&'q.html`;

let studio;
let page;
let home;
let root;

function makeFixture() {
  home = tempDir('vantrel-home-');
  for (const folder of ['gamma', 'Beta', 'alpha/inner', 'proj/src', 'proj/src.old']) mkdirSync(join(home, folder), { recursive: true });
  writeFileSync(join(home, 'aaa'), 'outside the project\n');
  root = join(home, 'proj');
  writeFileSync(join(root, 'index.html'), '<!DOCTYPE html><h1 id="t">Hola preview</h1>\n');
  writeFileSync(join(root, 'src/app.js'), 'console.log("app");\n');
  writeFileSync(join(root, 'src.old/Makefile'), 'all:\n');
  writeFileSync(join(root, 'notes.md'), '# notes\n');
  writeFileSync(join(root, 'SHOUT.HTML'), '<p>caps</p>\n');
  writeFileSync(join(root, HOSTILE), '<p>hostile</p>\n');
  writeFileSync(join(root, 'latin1.txt'), Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x0a]));
}

before(async () => {
  makeFixture();
  studio = await openStudio({ home, root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
});

after(async () => {
  await studio?.close();
  rmSync(home, { recursive: true, force: true });
});

const pickerRows = () => page.locator('#folder-list .folder-item').allTextContents();
const treeRows = () => page.locator('#file-tree > div').evaluateAll((rows) =>
  rows.map((row) => ({ text: row.textContent, indent: row.style.paddingLeft })));
const tabNames = () => page.locator('#tab-bar .tab').allTextContents();
const lastAlert = () => studio.dialogs.at(-1)?.message;

async function listingOf(path) {
  await page.locator('#folder-current-path').filter({ hasText: path }).waitFor();
  await page.locator('#folder-list .folder-list-note').filter({ hasText: '...' }).waitFor({ state: 'detached' });
  return pickerRows();
}

async function openFile(path) {
  await page.evaluate((target) => loadFile(target), path);
  await page.waitForFunction((target) => currentFilePath === target, path);
}

test('the picker opens at home: folders first in locale order, files after, then walks and goes back', async () => {
  await click(page.locator('#btn-open-folder'));
  assert.deepEqual(await listingOf(home), ['⬆️ ..', '📁 alpha', '📁 Beta', '📁 gamma', '📁 proj', '📄 aaa']);
  assert.equal(await page.textContent('#folder-current-path'), home);

  await click(page.locator('.folder-item', { hasText: 'alpha' }));
  assert.deepEqual(await listingOf(join(home, 'alpha')), ['⬆️ ..', '📁 inner']);
  await click(page.locator('.folder-item', { hasText: 'inner' }));
  assert.deepEqual(await listingOf(join(home, 'alpha/inner')), ['⬆️ ..']);

  // Back: alpha, then home, then home again (the list starts with home itself), then nothing.
  for (const expected of [join(home, 'alpha'), home, home]) {
    await click(page.locator('#btn-back-folder'));
    await listingOf(expected);
    assert.equal(await page.textContent('#folder-current-path'), expected);
  }
  await click(page.locator('#btn-back-folder'));
  assert.equal(await page.textContent('#folder-current-path'), home);

  await click(page.locator('.folder-item', { hasText: '..' }));
  await listingOf(join(home, '..'));
  assert.equal(await page.textContent('#folder-current-path'), join(home, '..'));

  // A typed path goes there; "~" stands for the home folder.
  const field = page.locator('#folder-path-input');
  await click(field);
  await field.fill(join(home, 'alpha'));
  await field.press('Enter');
  assert.deepEqual(await listingOf(join(home, 'alpha')), ['⬆️ ..', '📁 inner']);
  assert.equal(await field.inputValue(), '');
  await field.fill('~');
  await field.press('Enter');
  assert.deepEqual(await listingOf(home), ['⬆️ ..', '📁 alpha', '📁 Beta', '📁 gamma', '📁 proj', '📄 aaa']);
  assert.equal(await page.textContent('#folder-current-path'), home);
});

test('a chip to a missing folder shows the error, and selecting it changes nothing', async () => {
  await click(page.locator('.quick-chip[data-name="Documents"]'));
  await page.locator('.folder-list-note', { hasText: 'Error al leer carpeta' }).waitFor();
  assert.equal(await page.textContent('#folder-current-path'), home + '/Documents');

  await click(page.locator('#btn-select-this-folder'));
  await page.waitForFunction(() => true);
  await waitForDialogs(1);
  assert.match(lastAlert(), /^Error al seleccionar carpeta: Invalid directory/);
  assert.equal(await page.isVisible('#folder-picker-modal'), true);
  assert.equal(await page.isVisible('#btn-open-folder'), true);
});

async function waitForDialogs(count) {
  const deadline = Date.now() + 10000;
  while (studio.dialogs.length < count && Date.now() < deadline) await page.waitForTimeout(50);
  assert.ok(studio.dialogs.length >= count, 'expected a dialog');
}

test('new folder: a cancelled prompt does nothing, a name makes the folder and lists it', async () => {
  await click(page.locator('#btn-cancel-folder'));
  assert.equal(await page.isVisible('#folder-picker-modal'), false);
  await click(page.locator('#btn-open-folder'));
  await listingOf(home);
  studio.answerPrompts(null);
  await click(page.locator('#btn-new-folder'));
  studio.answerPrompts('nuevo/anidado');
  await click(page.locator('#btn-new-folder'));
  await page.locator('.folder-item', { hasText: 'nuevo' }).waitFor();
  assert.ok(existsSync(join(home, 'nuevo/anidado')));
  assert.equal(studio.dialogs.filter((d) => d.type === 'prompt').length, 2);
  assert.equal(studio.dialogs.filter((d) => d.message === 'Nombre de la nueva carpeta:').length, 2);
});

test('choosing the project folder announces it, hides the chat\'s open link, keeps "Abrir Carpeta" and draws the tree', async () => {
  await click(page.locator('.folder-item', { hasText: 'proj' }));
  await listingOf(root);
  await click(page.locator('#btn-select-this-folder'));
  await page.locator('#folder-picker-modal').waitFor({ state: 'hidden' });
  await page.locator('#file-tree > div', { hasText: 'index.html' }).waitFor();

  const messages = await page.locator('#chat-messages .msg.system').allTextContents();
  assert.ok(messages.map((m) => m.trim()).includes('📁 Carpeta base seleccionada: ' + root), messages.join(' | '));
  // The sidebar's button stays: it is how the user switches projects.
  assert.equal(await page.isVisible('#btn-open-folder'), true);
  assert.equal(await page.isVisible('.chat-action[data-action="open-folder"]'), false);
  // The welcome gives way to a hint about the project's files.
  assert.equal(await page.isVisible('.empty-state-content'), false);
  assert.equal(await page.isVisible('.empty-project-hint'), true);

  assert.deepEqual(await treeRows(), [
    { text: '📄 ' + HOSTILE, indent: '10px' },
    { text: '📄 SHOUT.HTML', indent: '10px' },
    { text: '📄 index.html', indent: '10px' },
    { text: '📄 latin1.txt', indent: '10px' },
    { text: '📄 notes.md', indent: '10px' },
    { text: '📂 src', indent: '10px' },
    { text: '📄 app.js', indent: '25px' },
    { text: '📂 src.old', indent: '10px' },
    { text: '📄 Makefile', indent: '25px' },
  ]);
});

test('tree rows open files; a folder row folds and unfolds, opening nothing', async () => {
  await click(page.locator('#file-tree > div', { hasText: /^📂 src$/ }));
  await page.locator('#file-tree > div', { hasText: /^📁 src$/ }).waitFor();
  assert.equal(await page.locator('#file-tree > div', { hasText: 'app.js' }).count(), 0);
  assert.equal(await page.isVisible('#workspace-panes'), false);
  await click(page.locator('#file-tree > div', { hasText: /^📁 src$/ }));
  await click(page.locator('#file-tree > div', { hasText: 'app.js' }));
  await page.waitForFunction(() => currentFilePath === 'src/app.js');
  assert.equal(await editorText(page), 'console.log("app");\n');
  assert.deepEqual(await tabNames(), ['📄 app.js✕']);
  assert.equal(await page.isVisible('#empty-state-container'), false);
});

test('each file opens in its language by name; only .html opens the preview', async () => {
  const cases = [
    ['notes.md', 'markdown', false],
    ['SHOUT.HTML', 'html', false],
    // The folder's dot is not the file's extension.
    ['src.old/Makefile', 'shell', false],
    ['src/app.js', 'javascript', false],
    ['index.html', 'html', true],
  ];
  if (await page.evaluate(() => studioModules.preview.isPreviewOpen)) await click(page.locator('#btn-toggle-preview'));
  for (const [path, language, previewShown] of cases) {
    await openFile(path);
    assert.equal(await page.evaluate(() => editor.getModel().getLanguageId()), language, path);
    assert.equal(await page.isVisible('#preview-container'), previewShown, path);
  }
  assert.equal(await page.textContent('#preview-url'), 'Live: index.html');
  const frame = page.frameLocator('#preview-frame');
  assert.equal(await frame.locator('#t').textContent(), 'Hola preview');

  await click(page.locator('#btn-toggle-preview'));
  assert.equal(await page.isVisible('#preview-container'), false);
  await click(page.locator('#btn-toggle-preview'));
  assert.equal(await page.isVisible('#preview-container'), true);

  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, 'studio.png') });
});

test('the previewed page reaches neither the studio nor the agent', { timeout: 60000 }, async () => {
  writeFileSync(join(root, 'secret.txt'), 'top secret');
  const probe = `<!DOCTYPE html><script>
    let studio = 'blocked';
    try { studio = typeof parent.editor + ':' + parent.document.title; } catch (e) {}
    fetch('http://localhost:8080/api/fs/read?path=secret.txt')
      .then((r) => r.text()).then((t) => 'read:' + t, () => 'failed')
      .then((agent) => parent.postMessage({ studio, agent }, '*'));
  </script>`;
  await page.evaluate(() => {
    // Only the preview's own message: the editor library posts messages to this
    // window too, for its own scheduling.
    const frame = document.getElementById('preview-frame');
    window.previewReport = new Promise((resolve) => window.addEventListener('message', function take(e) {
      if (e.source !== frame.contentWindow || !e.data || !('agent' in e.data)) return;
      window.removeEventListener('message', take);
      resolve(e.data);
    }));
  });
  await page.evaluate((html) => { editor.setValue(html); studioModules.preview.refreshPreview(); }, probe);
  const report = await page.evaluate(() => window.previewReport);
  assert.equal(report.studio, 'blocked');
  assert.ok(!String(report.agent).includes('top secret'), report.agent);
});

test('Ctrl+S saves with its status; a failed save keeps the edits and never shows ✓', async () => {
  await openFile('src/app.js');
  await page.evaluate(() => { editor.setValue('saved();\n'); editor.focus(); });
  await page.keyboard.press('Control+s');
  await page.locator('#editor-status', { hasText: 'Guardando...' }).waitFor();
  await page.locator('#editor-status', { hasText: '✓' }).waitFor();
  await page.locator('#editor-status').waitFor({ state: 'hidden' });
  assert.equal(readFileSync(join(root, 'src/app.js'), 'utf8'), 'saved();\n');

  rmSync(join(root, 'src'), { recursive: true });
  await page.evaluate(() => { editor.setValue('lost?();\n'); editor.focus(); });
  await page.keyboard.press('Control+s');
  await page.locator('#editor-status', { hasText: 'Error al guardar' }).waitFor();
  assert.equal(await editorText(page), 'lost?();\n');
  const seen = await page.textContent('#editor-status');
  assert.ok(!seen.includes('✓'), seen);
  mkdirSync(join(root, 'src'));
  writeFileSync(join(root, 'src/app.js'), 'console.log("app");\n');
});

test('a file that is not UTF-8 opens read-only and is never written back', async () => {
  await openFile('latin1.txt');
  await page.locator('#editor-status', { hasText: 'Solo lectura' }).waitFor();
  assert.equal(await page.evaluate(() => editor.getOption(monaco.editor.EditorOption.readOnly)), true);
  await page.evaluate(() => { editor.setValue('replaced'); saveFile('latin1.txt', 'replaced'); });
  await page.locator('#editor-status', { hasText: 'No se guardó' }).waitFor();
  assert.deepEqual([...readFileSync(join(root, 'latin1.txt'))], [0x63, 0x61, 0x66, 0xe9, 0x0a]);

  await openFile('notes.md');
  assert.equal(await page.evaluate(() => editor.getOption(monaco.editor.EditorOption.readOnly)), false);
  assert.equal(await page.isVisible('#editor-status'), false);
});

test('tabs: reopening reuses the tab, closing others keeps the file, closing the last empties', async () => {
  // Others first: closing the current tab reopens another one. The tests above left
  // unsaved edits in some tabs; they are dropped here without the question.
  await page.evaluate(() => {
    const { closeFile, openedFiles } = studioModules.editor;
    for (const path of openedFiles.filter((p) => p !== currentFilePath)) closeFile(path, new Event('click'), { ask: false });
    closeFile(currentFilePath, new Event('click'), { ask: false });
  });
  await openFile('notes.md');
  await openFile('index.html');
  await openFile('notes.md');
  assert.deepEqual(await tabNames(), ['📄 notes.md✕', '📄 index.html✕']);

  await click(page.locator('.tab', { hasText: 'index.html' }).locator('.tab-close'));
  assert.equal(await page.evaluate(() => currentFilePath), 'notes.md');
  assert.deepEqual(await tabNames(), ['📄 notes.md✕']);

  await click(page.locator('.tab', { hasText: 'notes.md' }).locator('.tab-close'));
  assert.equal(await page.isVisible('#empty-state-container'), true);
  assert.equal(await page.isVisible('.empty-state-content'), false);
  assert.equal(await page.isVisible('#tab-bar'), false);
  assert.equal(await page.evaluate(() => currentFilePath), null);
  const before = readFileSync(join(root, 'notes.md'), 'utf8');
  await page.evaluate(() => editor.focus());
  await page.keyboard.press('Control+s');
  assert.equal(await page.isVisible('#editor-status'), false);
  assert.equal(readFileSync(join(root, 'notes.md'), 'utf8'), before);
});

test('hostile names stay text in the tree, the tab and the picker, and still open', async () => {
  await click(page.locator('#file-tree > div', { hasText: 'hostile' }).or(page.locator('#file-tree > div', { hasText: '&' })).first());
  await page.waitForFunction((name) => currentFilePath === name, HOSTILE);
  assert.deepEqual(await tabNames(), ['📄 ' + HOSTILE + '✕']);
  await click(page.locator('.tab .tab-close'));
  assert.equal(await page.isVisible('#tab-bar'), false);

  // The picker opens at the open project.
  await click(page.locator('#btn-open-folder'));
  const rows = await listingOf(root);
  assert.equal(await page.textContent('#folder-current-path'), root);
  assert.ok(rows.includes('📄 ' + HOSTILE), rows.join(' | '));
  assert.equal(await page.evaluate(() => window.hostileRan), undefined);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
});

test('a file picked in the picker opens that very file; one outside the project is refused', async () => {
  await click(page.locator('.folder-item', { hasText: 'notes.md' }));
  await page.waitForFunction(() => currentFilePath === 'notes.md');
  assert.equal(await editorText(page), readFileSync(join(root, 'notes.md'), 'utf8'));
  assert.equal(await page.isVisible('#folder-picker-modal'), false);

  const alerts = studio.dialogs.length;
  await click(page.locator('#btn-open-folder'));
  await listingOf(root);
  await click(page.locator('.folder-item', { hasText: '..' }));
  await listingOf(home);
  await click(page.locator('.folder-item', { hasText: 'aaa' }));
  await waitForDialogs(alerts + 1);
  assert.match(lastAlert(), /fuera de la carpeta del proyecto/);
  assert.equal(await page.evaluate(() => currentFilePath), 'notes.md');
});

test('a file opened before the editor library has loaded opens once it has', async () => {
  // A slow editor library: the module loader is served with a gate in front of
  // the editor module, opened by the test once the file has been asked for.
  const late = await studio.context.newPage();
  // The page asks for the loader under the build's version (a query string).
  await late.route(/\/vs\/loader\.js(\?|$)/, async (route) => {
    const response = await route.fetch();
    const gate = `
;(function () {
      const load = window.require;
      let open;
      const gate = new Promise((resolve) => { open = resolve; });
      window.openEditorGate = () => open();
      window.require = Object.assign(function (modules, ready, failed) {
        if (Array.isArray(modules) && modules[0] === 'vs/editor/editor.main') {
          return load(modules, (...loaded) => gate.then(() => ready(...loaded)), failed);
        }
        return load.apply(this, arguments);
      }, load);
    })();`;
    await route.fulfill({ response, body: (await response.text()) + gate });
  });
  await late.goto(page.url());
  await late.waitForFunction(() => typeof loadFile === 'function');
  await late.evaluate(() => { loadFile('notes.md'); });
  await late.waitForTimeout(300);
  assert.equal(await late.evaluate(() => editor), null);
  await late.evaluate(() => openEditorGate());
  await late.waitForFunction(() => currentFilePath === 'notes.md' && editor.getValue().startsWith('# notes'));
  assert.deepEqual(await late.locator('#tab-bar .tab').allTextContents(), ['📄 notes.md✕']);
  await late.close();
});

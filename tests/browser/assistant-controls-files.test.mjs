// The page follows the assistant's changes to files: the sidebar tree and the
// open tab, the diff before Apply, and undoing a run's writes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, editorReady, tempDir } from './harness.mjs';
import {
  chatMessages, freshPage, letAssistantGoAhead, sendAndWait, setProjectRoot, studioForFile, toolCall,
} from './assistant-helpers.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');
const STEP_LIMIT = { timeout: 30000 };

const studio = studioForFile();

const write = (path, content) => toolCall('write_file', `<path>${path}</path><content><![CDATA[${content}]]></content>`);
const treeNames = (page) => page.evaluate(() => [...document.querySelectorAll('#file-tree .tree-name')].map((n) => n.textContent));

async function pageOn(root, { ask = false } = {}) {
  let page = await freshPage(studio);
  await page.evaluate((on) => {
    localStorage.clear();
    if (on) localStorage.setItem('vantrel.askBeforeActing', 'true');
  }, ask);
  page = await freshPage(studio);
  await setProjectRoot(page, root);
  // Not asking is the project's choice; with ask, "Preguntar antes de actuar" asks over it.
  await letAssistantGoAhead(page);
  await editorReady(page);
  return page;
}

async function openFile(page, path, text) {
  await page.evaluate((p) => loadFile(p), path);
  await page.waitForFunction(([p, t]) => currentFilePath === p && editor.getValue() === t, [path, text], STEP_LIMIT);
}

test('the sidebar follows the assistant once a folder is chosen; the open file reloads unless it holds edits', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-follow-');
  writeFileSync(join(root, 'a.txt'), 'uno\n');
  const page = await pageOn(root);

  // No folder chosen in this page yet: the sidebar stays as it was.
  studio.production.queue(write('antes.txt', 'x'), 'ok');
  await sendAndWait(page, 'escribe');
  assert.equal(await page.locator('#file-tree .tree-empty').count(), 1);

  await page.evaluate(() => refreshSidebarTree());
  await page.waitForFunction(() => document.querySelectorAll('#file-tree .tree-name').length === 2, null, STEP_LIMIT);
  studio.production.queue(write('nuevo.txt', 'x'), command('mkdir carpeta'), 'ok');
  await sendAndWait(page, 'más');
  // A refresh that read the tree while the command ran also shows the command's
  // script file; the refresh after the command ended does not. Waiting for the
  // first sight of 'carpeta' could catch the earlier one.
  const settled = ['a.txt', 'antes.txt', 'carpeta', 'nuevo.txt'];
  await page.waitForFunction((names) => [...document.querySelectorAll('#file-tree .tree-name')].map((n) => n.textContent).join('/') === names.join('/'),
    settled, STEP_LIMIT).catch(() => {});  // on a timeout the assertion below shows the difference
  assert.deepEqual(await treeNames(page), settled);

  await openFile(page, 'a.txt', 'uno\n');
  studio.production.queue(write('./a.txt', 'dos\n'), 'ok');
  await sendAndWait(page, 'cambia a');
  await page.waitForFunction(() => editor.getValue() === 'dos\n', null, STEP_LIMIT);

  // Unsaved edits are never thrown away: the tab says the file changed instead.
  await page.evaluate(() => editor.setValue('mío\n'));
  studio.production.queue(write('a.txt', 'tres\n'), 'ok');
  await sendAndWait(page, 'otra vez');
  await page.waitForFunction(() => document.getElementById('editor-status').textContent.includes('cambió este archivo'), null, STEP_LIMIT);
  assert.equal(await page.evaluate(() => editor.getValue()), 'mío\n');
  assert.equal(readFileSync(join(root, 'a.txt'), 'utf8'), 'tres\n');
});

function command(text) {
  return toolCall('run_command', `<command>${text}</command>`);
}

test('Apply with asking on: a side-by-side diff first; Cancelar changes nothing, Confirmar saves', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-diff-');
  writeFileSync(join(root, 'app.py'), 'print(1)\nprint(2)\n');
  const page = await pageOn(root, { ask: true });
  await openFile(page, 'app.py', 'print(1)\nprint(2)\n');
  studio.production.queue('Así:\n```python\nprint(1)\nprint(3)\n```');
  await sendAndWait(page, 'mejora');

  await click(page.locator('#btn-apply'));
  await page.waitForSelector('#apply-diff-modal .monaco-diff-editor', STEP_LIMIT);
  await page.waitForFunction(() => document.querySelectorAll('#apply-diff-modal .line-insert, #apply-diff-modal .char-insert').length > 0, null, STEP_LIMIT);
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, 'apply-diff.png') });
  await click(page.locator('#btn-diff-cancel'));
  assert.equal(await page.locator('#apply-diff-modal').count(), 0);
  assert.equal(await page.evaluate(() => editor.getValue()), 'print(1)\nprint(2)\n');
  assert.equal(await page.evaluate(() => document.getElementById('btn-apply').disabled), false);
  assert.equal(readFileSync(join(root, 'app.py'), 'utf8'), 'print(1)\nprint(2)\n');

  await click(page.locator('#btn-apply'));
  await click(page.locator('#btn-diff-confirm'));
  await page.waitForFunction(() => editor.getValue() === 'print(1)\nprint(3)', null, STEP_LIMIT);
  assert.equal((await chatMessages(page)).at(-1).text, '✅ Código aplicado a app.py');
  await page.waitForSelector('#undo-bar:visible', STEP_LIMIT);
  assert.equal(readFileSync(join(root, 'app.py'), 'utf8'), 'print(1)\nprint(3)');
});

test('Apply with asking off still shows the diff and asks; Confirmar saves, the editor and the undo bar take it back', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-apply-undo-');
  writeFileSync(join(root, 'app.py'), 'antes\n');
  const page = await pageOn(root);
  await openFile(page, 'app.py', 'antes\n');
  studio.production.queue('```python\ndespues\n```');
  await sendAndWait(page, 'cambia');
  await click(page.locator('#btn-apply'));
  // Nothing is written before the user has seen the diff against the open file.
  await page.waitForSelector('#apply-diff-modal .monaco-diff-editor', STEP_LIMIT);
  assert.equal(await page.evaluate(() => editor.getValue()), 'antes\n');
  assert.equal(readFileSync(join(root, 'app.py'), 'utf8'), 'antes\n');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-diff-cancel');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#apply-diff-modal').count(), 0);
  assert.equal(readFileSync(join(root, 'app.py'), 'utf8'), 'antes\n');

  await click(page.locator('#btn-apply'));
  await click(page.locator('#btn-diff-confirm'));
  await page.waitForFunction(() => editor.getValue() === 'despues', null, STEP_LIMIT);
  await page.waitForSelector('#undo-bar:visible', STEP_LIMIT);
  assert.equal(readFileSync(join(root, 'app.py'), 'utf8'), 'despues');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#undo-files li')].map((li) => li.textContent)), ['✏️ app.py']);
  // The editor's own undo takes the applied text back in one step.
  await page.evaluate(() => editor.trigger('test', 'undo'));
  assert.equal(await page.evaluate(() => editor.getValue()), 'antes\n');
  await page.evaluate(() => editor.trigger('test', 'redo'));
  await click(page.locator('#btn-undo'));
  await page.waitForFunction(() => document.getElementById('undo-bar').style.display === 'none', null, STEP_LIMIT);
  assert.equal(readFileSync(join(root, 'app.py'), 'utf8'), 'antes\n');
  // The open file follows the undo.
  await page.waitForFunction(() => editor.getValue() === 'antes\n', null, STEP_LIMIT);
});

test('undo of a run: a created file is removed, a changed one restored, a command\'s file too; a file edited since is the user\'s choice', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-undo-');
  writeFileSync(join(root, 'cambiado.txt'), 'original\n');
  writeFileSync(join(root, 'binario.dat'), Buffer.from([0xff, 0xfe, 0x00, 0x41]));
  writeFileSync(join(root, 'tocado.txt'), 'antes\n');
  const page = await pageOn(root);
  studio.production.queue(
    write('creado.txt', 'nuevo\n'),
    write('cambiado.txt', 'uno\n'),
    write('cambiado.txt', 'dos\n'),
    write('binario.dat', 'texto'),
    write('tocado.txt', 'del asistente\n'),
    command('echo hecho > por-comando.txt'),
    'listo');
  await sendAndWait(page, 'cambia cosas');
  // The user edits one of them again before undoing.
  writeFileSync(join(root, 'tocado.txt'), 'del usuario\n');
  await page.waitForFunction(() => document.querySelectorAll('#undo-files li').length === 5, null, STEP_LIMIT);
  const listed = await page.evaluate(() => [...document.querySelectorAll('#undo-files li')].map((li) => li.textContent));
  assert.deepEqual(listed, ['🆕 creado.txt', '✏️ cambiado.txt', '✏️ binario.dat', '✏️ tocado.txt', '🆕 por-comando.txt · por un comando']);
  // The button is part of the panel, not a message.
  assert.equal(await page.evaluate(() => document.getElementById('btn-undo').closest('#chat-messages')), null);

  await click(page.locator('#btn-undo'));
  // The file edited since is not overwritten: the user keeps their own text.
  await click(page.locator('.three-way-dialog [data-choice="keep"]'));
  await page.waitForFunction(() => document.getElementById('undo-bar').style.display === 'none', null, STEP_LIMIT);
  assert.equal(existsSync(join(root, 'creado.txt')), false);
  assert.equal(readFileSync(join(root, 'cambiado.txt'), 'utf8'), 'original\n');
  // Any bytes come back, not only text.
  assert.deepEqual([...readFileSync(join(root, 'binario.dat'))], [0xff, 0xfe, 0x00, 0x41]);
  assert.equal(readFileSync(join(root, 'tocado.txt'), 'utf8'), 'del usuario\n');
  assert.equal(existsSync(join(root, 'por-comando.txt')), false);
  const report = (await chatMessages(page)).at(-1).text;
  assert.match(report, /^↩️ Cambios deshechos: creado\.txt, cambiado\.txt, binario\.dat, por-comando\.txt\./);
  assert.match(report, /Se dejó como está ahora: tocado\.txt/);
});

test('edit_file: asked with its diff, the open tab follows, undo puts the file back; a text found twice changes nothing', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-edit-');
  const big = Array.from({ length: 400 }, (_, index) => `line ${index}`).join('\n') + '\n';
  writeFileSync(join(root, 'big.txt'), big);
  const page = await pageOn(root, { ask: true });
  await openFile(page, 'big.txt', big);
  const edit = (oldText, newText) => toolCall('edit_file',
    `<path>big.txt</path><old_text><![CDATA[${oldText}]]></old_text><new_text><![CDATA[${newText}]]></new_text>`);
  studio.production.queue(edit('line 200\n', 'line 200 changed\n'), edit('line 1', 'x'), 'listo');
  await page.fill('#chat-input', 'edita');
  await click(page.locator('#btn-send'));
  const card = page.locator('.approval-card').last();
  await card.waitFor(STEP_LIMIT);
  assert.match(await card.textContent(), /modificar big\.txt/);
  assert.match(await card.locator('.diff-added').allTextContents().then((texts) => texts.join('|')), /line 200 changed/);
  // Allow waits until a long diff has been seen to its end.
  await card.locator('.approval-diff').evaluate((view) => view.scrollTo(0, view.scrollHeight));
  await click(card.locator('.approval-allow'));
  await page.waitForFunction(() => !studioModules.chatPanel.agentRunActive, null, { timeout: 60000 });

  const after = big.replace('line 200\n', 'line 200 changed\n');
  assert.equal(readFileSync(join(root, 'big.txt'), 'utf8'), after);
  await page.waitForFunction((text) => editor.getValue() === text, after, STEP_LIMIT);
  // "line 1" is in line 1, line 10…19, line 100…199: nothing was asked or changed.
  const lines = (await chatMessages(page)).map((message) => message.text);
  assert.ok(lines.some((text) => /❌ edit_file: old_text occurs 111 times in big\.txt; include more/.test(text)), lines.join('\n'));
  assert.equal(await page.locator('.approval-card').count(), 1);

  await click(page.locator('#btn-undo'));
  await page.waitForFunction(() => document.getElementById('undo-bar').style.display === 'none', null, STEP_LIMIT);
  assert.equal(readFileSync(join(root, 'big.txt'), 'utf8'), big);
  await page.waitForFunction((text) => editor.getValue() === text, big, STEP_LIMIT);
});

test('search_files: the hits come from the agent\'s search route, each as path:line: text, folded under its line', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-search-');
  mkdirSync(join(root, 'src'));
  mkdirSync(join(root, 'node_modules'));
  writeFileSync(join(root, 'src', 'app.js'), 'const a = 1;\nfunction aguja() {}\n');
  writeFileSync(join(root, 'notas.txt'), 'aguja en el pajar\n');
  writeFileSync(join(root, 'node_modules', 'dep.js'), 'aguja\n');
  const page = await pageOn(root);
  studio.production.queue(
    toolCall('search_files', '<query>aguja</query>'),
    toolCall('search_files', '<query>aguja</query><path>src</path>'),
    'encontrado');
  await sendAndWait(page, 'busca');
  // The last tool result of each later prompt.
  const results = studio.production.prompts.slice(1)
    .map(({ prompt }) => prompt.slice(prompt.lastIndexOf('<tool_result>\n') + 14, -'\n</tool_result>'.length));
  assert.deepEqual(results[0].split('\n').sort(), ['notas.txt:1: aguja en el pajar', 'src/app.js:2: function aguja() {}']);
  assert.equal(results[1], 'src/app.js:2: function aguja() {}');
  const summaries = await page.evaluate(() => [...document.querySelectorAll('.tool-result summary')].map((s) => s.textContent));
  assert.deepEqual(summaries, ['🔎 2 coincidencias', '🔎 1 coincidencia']);
});

// Replace across files from the search panel: the options find what they say, a
// preview shows each file's changed lines before anything is written, the replace
// writes three files and one click undoes it all.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');
const FILES = {
  'src/a.py': 'total = oldName + 1\nprint(oldName)\n',
  'src/b.py': 'from a import oldName\n',
  'lib/c.js': 'const x = oldName; // oldNameTail stays\n',
  'dist/d.js': 'oldName in a built file\n',
};

let studio;
let page;
let root;
const read = (path) => readFileSync(join(root, path), 'utf8');

before(async () => {
  root = tempDir('vantrel-replace-');
  for (const [path, text] of Object.entries(FILES)) {
    mkdirSync(join(root, dirname(path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
  await page.evaluate(() => refreshSidebarTree());
  // An open tab follows the replace and its undo.
  await page.evaluate(() => loadFile('src/a.py'));
  await page.waitForFunction(() => currentFilePath === 'src/a.py');
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const panel = () => page.locator('#search-panel');

test('replace across three files after a preview, then undo it in one click', async () => {
  await click(page.locator('#file-tree'));
  await page.keyboard.press('Control+Shift+F');
  await panel().locator('.search-input').waitFor();
  await page.keyboard.type('oldname');
  // Case on: nothing; case off and whole word: the four files' whole words.
  await panel().locator('.search-summary', { hasText: 'Sin resultados' }).waitFor();
  await click(panel().getByRole('button', { name: 'Distinguir mayúsculas' }));
  await click(panel().getByRole('button', { name: 'Palabra completa' }));
  await panel().locator('.search-summary', { hasText: /^5 resultados en 4 archivos/ }).waitFor();
  await panel().getByRole('textbox', { name: 'Archivos a excluir' }).fill('dist');
  await panel().locator('.search-summary', { hasText: /^4 resultados en 3 archivos/ }).waitFor();

  await panel().getByRole('textbox', { name: 'Reemplazar por' }).fill('newName');
  await click(panel().getByRole('button', { name: 'Vista previa' }));
  const preview = panel().locator('#replace-preview');
  await preview.waitFor();
  assert.match(await preview.locator('.replace-preview-head').textContent(), /^4 reemplazos en 3 archivos/);
  assert.deepEqual(await preview.locator('.replace-file').evaluateAll((files) => files.map((f) => f.dataset.path)),
    ['lib/c.js', 'src/a.py', 'src/b.py']);
  const line = preview.locator('.replace-file[data-path="lib/c.js"] .replace-line').first();
  assert.equal(await line.locator('.replace-from').textContent(), 'const x = oldName; // oldNameTail stays');
  assert.equal(await line.locator('.replace-to').textContent(), 'const x = newName; // oldNameTail stays');
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, 'replace-preview.png') });
  // Nothing is written before the user says so.
  assert.equal(read('src/a.py'), FILES['src/a.py']);

  await click(preview.getByRole('button', { name: 'Reemplazar todo' }));
  await panel().locator('.search-replace-note', { hasText: '4 reemplazos en 3 archivos' }).waitFor();
  assert.equal(read('src/a.py'), 'total = newName + 1\nprint(newName)\n');
  assert.equal(read('src/b.py'), 'from a import newName\n');
  assert.equal(read('lib/c.js'), 'const x = newName; // oldNameTail stays\n');
  assert.equal(read('dist/d.js'), FILES['dist/d.js']);
  await page.waitForFunction(() => editor.getValue() === 'total = newName + 1\nprint(newName)\n');

  await click(panel().getByRole('button', { name: '↩️ Deshacer el reemplazo' }));
  await panel().locator('.search-replace-note', { hasText: '3 archivos restaurados' }).waitFor();
  for (const [path, text] of Object.entries(FILES)) assert.equal(read(path), text, path);
  await page.waitForFunction((text) => editor.getValue() === text, FILES['src/a.py']);
  assert.equal(await panel().getByRole('button', { name: '↩️ Deshacer el reemplazo' }).isVisible(), false);
  await page.keyboard.press('Escape');
});

test('a regular expression replaces with its groups; a bad one says so', async () => {
  await page.keyboard.press('Control+Shift+F');
  await panel().locator('.search-input').fill('');
  await click(panel().getByRole('button', { name: 'Expresión regular' }));
  await page.keyboard.type('(');
  await panel().locator('.search-results', { hasText: 'regular expression' }).waitFor();
  await panel().locator('.search-input').fill('import (\\w+)');
  await panel().locator('.search-summary', { hasText: /^1 resultados en 1 archivos/ }).waitFor();
  await panel().getByRole('textbox', { name: 'Reemplazar por' }).fill('import $1 as alias');
  await click(panel().getByRole('button', { name: 'Vista previa' }));
  await click(panel().locator('#replace-preview').getByRole('button', { name: 'Reemplazar todo' }));
  await panel().locator('.search-replace-note', { hasText: '1 reemplazos en 1 archivos' }).waitFor();
  assert.equal(read('src/b.py'), 'from a import oldName as alias\n');

  // One line alone: the other line of the same file keeps its text.
  await panel().locator('.search-input').fill('oldName');
  await click(panel().getByRole('button', { name: 'Expresión regular' }));
  await panel().locator('.search-summary', { hasText: /^4 resultados en 3 archivos/ }).waitFor();
  await panel().getByRole('textbox', { name: 'Reemplazar por' }).fill('one');
  await click(panel().getByRole('button', { name: 'Vista previa' }));
  await click(panel().getByRole('button', { name: 'Reemplazar solo en la línea 2 de src/a.py' }));
  await panel().locator('.search-replace-note', { hasText: '1 reemplazos en 1 archivos' }).waitFor();
  assert.equal(read('src/a.py'), 'total = oldName + 1\nprint(one)\n');
  await page.keyboard.press('Escape');
});

test('one match alone in a line of two, from the preview, then undo it', async () => {
  const line = 'swap(pair_1, pair_2)\n';
  writeFileSync(join(root, 'src/e.py'), line);
  await page.keyboard.press('Control+Shift+F');
  await click(panel().getByRole('button', { name: 'Expresión regular' }));
  await panel().locator('.search-input').fill('pair_(\\d)');
  await panel().locator('.search-summary', { hasText: / en 1 archivos/ }).waitFor();
  await panel().getByRole('textbox', { name: 'Reemplazar por' }).fill('item$1');
  await click(panel().getByRole('button', { name: 'Vista previa' }));
  const preview = panel().locator('#replace-preview');
  await preview.waitFor();
  const second = preview.getByRole('button', { name: 'Reemplazar solo «pair_2», coincidencia 2 de 2 de la línea 1 de src/e.py' });
  await second.hover();
  await page.screenshot({ path: join(SCREENSHOTS, 'replace-one-match.png') });
  await preview.screenshot({ path: join(SCREENSHOTS, 'replace-one-match-preview.png') });
  await click(second);
  await panel().locator('.search-replace-note', { hasText: '1 reemplazos en 1 archivos' }).waitFor();
  assert.equal(read('src/e.py'), 'swap(pair_1, item2)\n');
  // The preview stays, made again: the first match is still there to replace.
  await preview.locator('.replace-preview-head', { hasText: /^1 reemplazos en 1 archivos/ }).waitFor();
  const left = preview.locator('.replace-line');
  assert.equal(await left.locator('.replace-from').textContent(), 'swap(pair_1, item2)');
  assert.equal(await left.locator('.replace-to').textContent(), 'swap(item1, item2)');
  assert.equal(await left.getByRole('button', { name: /^Reemplazar solo «/ }).count(), 1);

  await click(panel().getByRole('button', { name: '↩️ Deshacer el reemplazo' }));
  await panel().locator('.search-replace-note', { hasText: '1 archivos restaurados' }).waitFor();
  assert.equal(read('src/e.py'), line);
  // What the preview showed is no longer what would be done: the results come back.
  await preview.waitFor({ state: 'detached' });
  await panel().locator('.search-match', { hasText: 'swap(pair_1, pair_2)' }).waitFor();
  await page.keyboard.press('Escape');
});

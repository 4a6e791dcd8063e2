// Ctrl+Shift+P: the studio's own commands with their keys, filtered as the user
// types, run by keyboard; F1 in the editor is still the editor's own palette.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-palette-');
  writeFileSync(join(root, 'app.js'), 'const a = 1;\n');
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
  await page.evaluate(() => refreshSidebarTree());
  await page.evaluate(() => loadFile('app.js'));
  await page.waitForFunction(() => currentFilePath === 'app.js');
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const palette = () => page.locator('#command-palette');
const labels = () => palette().locator('.choice-item .quick-open-name').allTextContents();

test('the palette lists the studio\'s commands with their keys and filters as the user types', async () => {
  await click(page.locator('#file-tree'));
  await page.keyboard.press('Control+Shift+P');
  await palette().locator('input').waitFor();
  const all = await labels();
  for (const wanted of ['📂 Abrir carpeta', '📄 Nuevo archivo', '🔍 Buscar en el proyecto', '🌿 Git', '👁️ Mostrar u ocultar la vista previa']) {
    assert.ok(all.includes(wanted), wanted + ' in ' + all.join(' | '));
  }
  const search = palette().locator('.choice-item', { hasText: 'Buscar en el proyecto' });
  assert.equal(await search.locator('.choice-detail').textContent(), 'Ctrl+Shift+F');
  assert.ok(await search.isVisible());
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, 'command-palette.png') });

  // Words in any order, any case; the arrows move; Enter runs the selected one.
  await page.keyboard.type('PROYECTO buscar');
  assert.deepEqual(await labels(), ['🔍 Buscar en el proyecto']);
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('git');
  assert.deepEqual(await labels(), ['🌿 Git']);
  await page.keyboard.press('Enter');
  await palette().waitFor({ state: 'detached' });
  await page.locator('#git-panel').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#git-panel').waitFor({ state: 'detached' });

  await page.keyboard.press('Control+Shift+P');
  await page.keyboard.type('zzz nothing');
  await palette().getByText('Ningún comando coincide').waitFor();
  await page.keyboard.press('Escape');
  await palette().waitFor({ state: 'detached' });

  // Enter runs the one the typing left.
  await page.keyboard.press('Control+Shift+P');
  await page.keyboard.type('buscar');
  await page.keyboard.press('Enter');
  await page.locator('#search-panel').waitFor({ state: 'visible' });
  await page.keyboard.press('Escape');
});

test('F1 in the editor still opens the editor\'s own command list, not the studio\'s', async () => {
  await page.evaluate(() => editor.focus());
  await page.keyboard.press('F1');
  await page.locator('.quick-input-widget').waitFor({ state: 'visible' });
  assert.equal(await palette().count(), 0);
  await page.keyboard.press('Escape');
});

// The sidebar tree as a user acts on it: folders fold and stay folded across
// refreshes, new files and folders where the user points, rename (never over an
// existing name) and delete (asked first, naming what goes), with the tree and the
// open tabs following at once.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, assertReachable, click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-tree-actions-');
  mkdirSync(join(root, 'src'));
  mkdirSync(join(root, 'docs'));
  writeFileSync(join(root, 'src', 'a.js'), 'const a = 1;\n');
  writeFileSync(join(root, 'src', 'b.js'), 'const b = 2;\n');
  writeFileSync(join(root, 'docs', 'readme.md'), '# docs\n');
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
  await page.evaluate(() => refreshSidebarTree());
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const treeRows = () => page.locator('#file-tree > .tree-row').allTextContents();
const tabNames = () => page.locator('#tab-bar .tab').allTextContents();
const row = (name) => page.locator('#file-tree > .tree-row', { has: page.locator('.tree-name', { hasText: new RegExp(`^${name}$`) }) });

async function waitForRows(expected) {
  await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('#file-tree > .tree-row')]
    .map((r) => r.textContent)) === JSON.stringify(want), expected, { timeout: 10000 })
    .catch(async () => assert.deepEqual(await treeRows(), expected));
}

// The page's alerts are answered by the harness and listed as they come.
async function waitForDialog(countBefore, pattern) {
  const deadline = Date.now() + 10000;
  while (studio.dialogs.length <= countBefore && Date.now() < deadline) await page.waitForTimeout(50);
  assert.match(studio.dialogs.at(-1)?.message ?? '(no dialog within 10 s)', pattern);
}

async function menuAction(target, action) {
  await click(target, { button: 'right' });
  await click(page.locator(`.tree-menu [data-action="${action}"]`));
}

async function answerName(name) {
  const input = page.locator('.name-dialog .name-input');
  await input.waitFor();
  await input.fill(name);
  await input.press('Enter');
  await page.locator('.name-dialog').waitFor({ state: 'detached' });
}

test('folders fold and unfold, and stay so when the tree is read again', async () => {
  await waitForRows(['📂 docs', '📄 readme.md', '📂 src', '📄 a.js', '📄 b.js']);
  await click(row('src'));
  await waitForRows(['📂 docs', '📄 readme.md', '📁 src']);
  await click(row('docs'));
  await waitForRows(['📁 docs', '📁 src']);
  await page.evaluate(() => refreshSidebarTree());
  await waitForRows(['📁 docs', '📁 src']);
  await click(row('docs'));
  await click(row('src'));
  await waitForRows(['📂 docs', '📄 readme.md', '📂 src', '📄 a.js', '📄 b.js']);
});

test('new file and new folder where the user points', async () => {
  await menuAction(row('a.js'), 'new-file');
  await answerName('c.js');
  await page.waitForFunction(() => currentFilePath === 'src/c.js');
  assert.equal(readFileSync(join(root, 'src', 'c.js'), 'utf8'), '');
  await waitForRows(['📂 docs', '📄 readme.md', '📂 src', '📄 a.js', '📄 b.js', '📄 c.js']);

  // A name that is taken is refused, and the file keeps its text.
  const alerts = studio.dialogs.length;
  await menuAction(row('src'), 'new-file');
  await answerName('a.js');
  await waitForDialog(alerts, /Ya existe "src\/a.js"/);
  assert.equal(readFileSync(join(root, 'src', 'a.js'), 'utf8'), 'const a = 1;\n');

  await click(page.locator('#file-tree'), { button: 'right', position: { x: 40, y: 200 } });
  await click(page.locator('.tree-menu [data-action="new-folder"]'));
  await answerName('lib');
  await waitForRows(['📂 docs', '📄 readme.md', '📂 lib', '📂 src', '📄 a.js', '📄 b.js', '📄 c.js']);
  assert.ok(existsSync(join(root, 'lib')));
});

test('rename never replaces a file; the tab of a renamed file follows with its unsaved text', async () => {
  await page.evaluate(() => loadFile('src/a.js'));
  await page.waitForFunction(() => currentFilePath === 'src/a.js');
  await page.evaluate(() => editor.setValue('const a = "edited";\n'));
  await page.locator('#tab-bar .tab.dirty').waitFor();

  const alerts = studio.dialogs.length;
  await menuAction(row('a.js'), 'rename');
  await answerName('b.js');
  await waitForDialog(alerts, /ya existe "src\/b.js"/);
  assert.equal(readFileSync(join(root, 'src', 'b.js'), 'utf8'), 'const b = 2;\n');
  assert.ok(existsSync(join(root, 'src', 'a.js')));

  await menuAction(row('a.js'), 'rename');
  await answerName('main.js');
  await page.waitForFunction(() => currentFilePath === 'src/main.js');
  assert.equal(readFileSync(join(root, 'src', 'main.js'), 'utf8'), 'const a = 1;\n');
  assert.ok(!existsSync(join(root, 'src', 'a.js')));
  assert.equal(await page.evaluate(() => editor.getValue()), 'const a = "edited";\n');
  assert.ok((await tabNames()).some((name) => name.startsWith('📄 main.js●')), JSON.stringify(await tabNames()));
  await row('main.js').waitFor();

  // A folder's rename moves the tabs inside it too.
  await menuAction(row('src'), 'rename');
  await answerName('source');
  await page.waitForFunction(() => currentFilePath === 'source/main.js');
  assert.ok(existsSync(join(root, 'source', 'main.js')));
  await row('source').waitFor();
});

// The menu opens where the pointer is, wholly inside the window, even from the
// tree's last pixels; its items take the pointer as any control does.
test('the menu opens at the pointer, inside the window, from anywhere in the tree', async () => {
  try {
    for (const [width, height] of [[1440, 900], [1024, 700]]) {
      await page.setViewportSize({ width, height });
      // The page lays its panes out again on the window's resize event, which comes with
      // the next frame: the tree is measured once that layout is done.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const tree = page.locator('#file-tree');
      const treeBox = await tree.boundingBox();
      const points = [{ x: 40, y: 10 }, { x: 40, y: treeBox.height - 4 }, { x: treeBox.width - 4, y: treeBox.height - 4 }];
      for (const position of points) {
        await click(tree, { button: 'right', position });
        const menu = page.locator('.tree-menu');
        const box = await menu.boundingBox();
        assert.ok(box, 'no menu drawn');
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= height, JSON.stringify(box));
        // Where there is room it starts at the pointer; otherwise it ends within reach of it.
        const pointer = { x: treeBox.x + position.x, y: treeBox.y + position.y };
        assert.ok(Math.abs(box.x - pointer.x) < 2 || box.x + box.width <= pointer.x + 8, `left ${box.x} for the pointer at ${pointer.x}`);
        assert.ok(Math.abs(box.y - pointer.y) < 2 || box.y + box.height <= pointer.y + 8, `top ${box.y} for the pointer at ${pointer.y}`);
        for (const item of await menu.locator('.tree-menu-item').all()) await assertReachable(item);
        if (position === points.at(-1)) await page.screenshot({ path: join(ARTIFACTS, `tree-menu-${width}x${height}.png`) });
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
      }
    }
  } finally {
    await page.setViewportSize({ width: 1400, height: 860 });
  }
});

test('delete asks, naming what goes; the tabs of what went close', async () => {
  await page.evaluate(() => loadFile('docs/readme.md'));
  await page.waitForFunction(() => currentFilePath === 'docs/readme.md');

  await menuAction(row('docs'), 'delete');
  const question = page.locator('.choice-dialog .choice-question');
  assert.equal(await question.textContent(), '¿Eliminar la carpeta "docs" y todo lo que contiene? No se puede deshacer.');
  await click(page.locator('.choice-dialog [data-choice="cancel"]'));
  assert.ok(existsSync(join(root, 'docs', 'readme.md')));

  await menuAction(row('docs'), 'delete');
  await click(page.locator('.choice-dialog [data-choice="delete"]'));
  await page.waitForFunction(() => !studioModules.editor.openedFiles.includes('docs/readme.md'));
  assert.ok(!existsSync(join(root, 'docs')));
  await row('docs').waitFor({ state: 'detached' });
  assert.ok(!(await tabNames()).some((name) => name.includes('readme.md')));

  await menuAction(row('b.js'), 'delete');
  assert.equal(await question.textContent(), '¿Eliminar el archivo "source/b.js"? No se puede deshacer.');
  await page.keyboard.press('Escape');
  assert.ok(existsSync(join(root, 'source', 'b.js')));
});

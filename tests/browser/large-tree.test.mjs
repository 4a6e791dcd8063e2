// The sidebar on a project of twenty thousand entries: drawn in slices, yet
// complete, in the tree's order, with each row's indentation, and clickable.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const TOPS = 20, MIDDLES = 10, FILES = 100;  // 220 folders, 20,020 files
let studio;
let page;
let root;
let expected;

// The project and the rows the sidebar must show, in the agent's order (bytewise by
// name, each folder followed by its contents). Files come before the middle folders
// at the top level so that folders and files interleave.
function makeProject() {
  root = tempDir('vantrel-large-tree-');
  expected = [];
  const row = (name, isDir, depth) => expected.push({ text: (isDir ? '📂 ' : '📄 ') + name, indent: depth * 15 + 10 + 'px' });
  for (let t = 0; t < TOPS; t++) {
    const top = 'pkg' + String(t).padStart(2, '0');
    row(top, true, 0);
    writeFileSync(join(root, top + '.txt'), 'top ' + t + '\n');
    for (let m = 0; m < MIDDLES; m++) {
      const middle = 'mod' + m;
      mkdirSync(join(root, top, middle), { recursive: true });
      row(middle, true, 1);
      for (let f = 0; f < FILES; f++) {
        const name = 'file_' + String(f).padStart(3, '0') + '.js';
        writeFileSync(join(root, top, middle, name), `// ${top}/${middle}/${name}\n`);
        row(name, false, 2);
      }
    }
    row(top + '.txt', false, 0);
  }
}

before(async () => {
  makeProject();
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
}, { timeout: 120000 });

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
}, { timeout: 30000 });

const treeRows = () => page.locator('#file-tree > div').evaluateAll((rows) =>
  rows.map((row) => ({ text: row.textContent, indent: row.style.paddingLeft })));

test('all 20,240 rows arrive in order with their indentation, the first ones before the last', { timeout: 60000 }, async () => {
  const counts = await page.evaluate(async () => {
    const tree = document.getElementById('file-tree');
    const seen = [];
    const watcher = new MutationObserver(() => seen.push(tree.childElementCount));
    watcher.observe(tree, { childList: true });
    await refreshSidebarTree();
    watcher.disconnect();
    return seen;
  });
  assert.ok(counts.length > 2 && counts[1] < expected.length,
    'the rows came in ' + counts.length + ' steps: ' + counts.slice(0, 5).join(', '));
  const rows = await treeRows();
  assert.equal(rows.length, expected.length);
  assert.deepEqual(rows, expected);
});

test('a refresh begun while one is drawing leaves one whole tree, not two', { timeout: 60000 }, async () => {
  await page.evaluate(async () => {
    const first = refreshSidebarTree();
    await new Promise((resolve) => setTimeout(resolve, 30));
    await Promise.all([first, refreshSidebarTree()]);
  });
  assert.deepEqual(await treeRows(), expected);
});

test('a row drawn in a late slice opens its file', { timeout: 60000 }, async () => {
  await page.locator('#file-tree > div').nth(expected.length - 2).click({ timeout: 10000 });
  await page.waitForFunction(() => currentFilePath === 'pkg19/mod9/file_099.js', null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => editor.getValue()), '// pkg19/mod9/file_099.js\n');
});

test('the project context carries the first ten files in the tree\'s order', { timeout: 60000 }, async () => {
  const context = await page.evaluate(async () => {
    await buildProjectContext();
    return (await import('/studio/state.js')).state.projectContext;
  });
  const headings = context.split('\n').filter((line) => line.startsWith('--- '));
  const firstTen = Array.from({ length: 10 }, (_, f) => `--- pkg00/mod0/file_00${f}.js ---`);
  assert.deepEqual(headings, firstTen);
});

// The sidebar on a project of about a hundred thousand entries: only the rows
// around the view exist, yet they are the tree's rows in its order with their
// indentation, at the top, in the middle and at the end, and they open files.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const TOPS = 100, MIDDLES = 10, FILES = 99;  // 1,100 folders, 99,000 files
const DEEP = ['zz', ...Array.from({ length: 24 }, (_, i) => 'level' + i)];  // the last rows
const DEEP_FILE = DEEP.join('/') + '/leaf.txt';
const LIMIT = { timeout: 30000 };
let studio;
let page;
let root;
let expected;

// The project and the rows the sidebar must show, in the agent's order (bytewise by
// name, each folder followed by its contents). Empty files keep the making fast.
function makeProject() {
  root = tempDir('vantrel-large-tree-');
  expected = [];
  const row = (name, isDir, depth) => expected.push({ text: (isDir ? '📂 ' : '📄 ') + name, indent: depth * 15 + 10 + 'px' });
  for (let t = 0; t < TOPS; t++) {
    const top = 'd' + String(t).padStart(3, '0');
    row(top, true, 0);
    for (let m = 0; m < MIDDLES; m++) {
      const middle = 's' + m;
      const folder = join(root, top, middle);
      mkdirSync(folder, { recursive: true });
      row(middle, true, 1);
      for (let f = 0; f < FILES; f++) {
        const name = 'f' + String(f).padStart(2, '0');
        closeSync(openSync(join(folder, name), 'w'));
        row(name, false, 2);
      }
    }
  }
  mkdirSync(join(root, ...DEEP), { recursive: true });
  DEEP.forEach((name, depth) => row(name, true, depth));
  writeFileSync(join(root, DEEP_FILE), 'deep\n');
  row('leaf.txt', false, DEEP.length);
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

async function waitInPage(label, check, arg) {
  try {
    await page.waitForFunction(check, arg, LIMIT);
  } catch (error) {
    throw new Error('waiting for ' + label + ': ' + error.message);
  }
}

const treeRows = () => page.locator('#file-tree > div').evaluateAll((rows) =>
  rows.map((row) => ({ text: row.textContent, indent: row.style.paddingLeft })));

// The rows shown are expected[from, from + count) for some `from`; returns it.
function placeOf(rows) {
  const key = (row) => row.text + '|' + row.indent;
  const wanted = rows.map(key).join('\n');
  for (let from = 0; from + rows.length <= expected.length; from++) {
    if (key(expected[from]) === key(rows[0]) && expected.slice(from, from + rows.length).map(key).join('\n') === wanted) return from;
  }
  return -1;
}

async function scrollTo(fraction) {
  await page.evaluate((share) => {
    const tree = document.getElementById('file-tree');
    tree.scrollTop = (tree.scrollHeight - tree.clientHeight) * share;
  }, fraction);
}

test('the first rows come at once and only a window of rows exists, also while they arrive', { timeout: 60000 }, async () => {
  // The most rows that ever existed during the reading: a first batch drawn whole
  // (hundreds of rows made and laid out in one task) would show here.
  const most = await page.evaluate(async () => {
    const tree = document.getElementById('file-tree');
    let most = 0;
    const watcher = new MutationObserver(() => { most = Math.max(most, tree.childElementCount); });
    watcher.observe(tree, { childList: true });
    await refreshSidebarTree();
    watcher.disconnect();
    return most;
  });
  const rows = await treeRows();
  assert.ok(rows.length > 20 && rows.length < 500, rows.length + ' rows exist');
  assert.ok(most <= rows.length + 60, 'at most ' + most + ' rows existed while they arrived');
  assert.equal(placeOf(rows), 0);
});

test('scrolling shows the rows of that place: the middle, then the end', { timeout: 60000 }, async () => {
  await scrollTo(0.5);
  await waitInPage('rows around the middle', () => document.querySelector('#file-tree > div')?.textContent !== '📂 d000');
  const middle = await treeRows();
  const from = placeOf(middle);
  assert.ok(Math.abs(from - expected.length / 2) < 1000, 'the middle shows rows from ' + from);

  await scrollTo(1);
  await waitInPage('the last row', (last) => document.querySelector('#file-tree > div:last-child')?.textContent === last,
    expected.at(-1).text);
  const end = await treeRows();
  assert.equal(placeOf(end), expected.length - end.length);
  const shown = await page.locator('#file-tree > div', { hasText: 'leaf.txt' }).boundingBox();
  const view = await page.locator('#file-tree').boundingBox();
  assert.ok(shown.y + shown.height <= view.y + view.height + 1, 'the last row is in view');
});

test('a deep file opens from its row', { timeout: 60000 }, async () => {
  await click(page.locator('#file-tree > div', { hasText: 'leaf.txt' }));
  await waitInPage('the deep file open', (path) => currentFilePath === path, DEEP_FILE);
  assert.equal(await page.evaluate(() => editor.getValue()), 'deep\n');
});

test('a refresh begun while one is reading leaves one whole tree, not two', { timeout: 60000 }, async () => {
  await scrollTo(0);
  await page.evaluate(async () => {
    const first = refreshSidebarTree();
    await new Promise((resolve) => setTimeout(resolve, 30));
    await Promise.all([first, refreshSidebarTree()]);
  });
  await waitInPage('the first row at the top', () => document.querySelector('#file-tree > div')?.textContent === '📂 d000');
  assert.equal(placeOf(await treeRows()), 0);
});

test('the project context carries the first ten files in the tree\'s order', { timeout: 60000 }, async () => {
  const context = await page.evaluate(async () => {
    await buildProjectContext();
    return (await import('/studio/state.js')).state.projectContext;
  });
  const headings = context.split('\n').filter((line) => line.startsWith('--- '));
  const firstTen = Array.from({ length: 10 }, (_, f) => `--- d000/s0/f0${f} ---`);
  assert.deepEqual(headings, firstTen);
});

test('Ctrl+P lists the files matching what is typed, from the sidebar\'s rows, and opens one', { timeout: 60000 }, async (t) => {
  // The figure: one filtering of the whole tree, for queries of each kind.
  const timings = await page.evaluate(async () => {
    const { matchFiles } = await import('/studio/quick-open-match.js');
    const { sidebarTreeRows } = await import('/studio/file-tree.js');
    const rows = sidebarTreeRows();
    const result = { rows: rows.count };
    for (const query of ['f', 'f42', 'd050/s3/f42', 'leaf', 'no such file']) {
      const start = performance.now();
      matchFiles(rows, query);
      result[query] = Math.round((performance.now() - start) * 10) / 10;
    }
    return result;
  });
  t.diagnostic('quick open, ms per filtering: ' + JSON.stringify(timings));
  assert.equal(timings.rows, expected.length);
  // A bound a busy shared machine keeps; a filtering that copied or sorted the whole
  // tree per keystroke would take seconds.
  for (const query of ['f', 'f42', 'd050/s3/f42', 'leaf', 'no such file']) assert.ok(timings[query] < 250, query + ': ' + timings[query] + ' ms');

  await page.keyboard.press('Control+p');
  const input = page.locator('.quick-open-input');
  await input.waitFor();
  await page.keyboard.type('d050/s3/f42');
  await waitInPage('the typed file first in the list', () =>
    document.querySelector('.quick-open-item .quick-open-path')?.textContent === 'd050/s3/f42');
  await page.keyboard.press('Enter');
  await waitInPage('the chosen file open', () => currentFilePath === 'd050/s3/f42');
  assert.equal(await page.locator('.quick-open').count(), 0);

  // The deepest file by a few letters of its name; Esc closes without opening.
  await page.keyboard.press('Control+p');
  await page.keyboard.type('leaf');
  await waitInPage('the deep file listed', (path) =>
    document.querySelector('.quick-open-item .quick-open-path')?.textContent === path, DEEP_FILE);
  await page.keyboard.press('Escape');
  await page.locator('.quick-open').waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => currentFilePath), 'd050/s3/f42');
});

test('Ctrl+Shift+F searches the whole large project through the agent and opens the match', { timeout: 60000 }, async (t) => {
  const timings = await page.evaluate(async () => {
    const { searchProjectText } = await import('/studio/agent-api.js');
    const result = {};
    for (const query of ['deep', 'no such text']) {
      const start = performance.now();
      const reply = await searchProjectText(query);
      result[query] = { ms: Math.round(performance.now() - start), files: reply.filesSearched, matches: reply.matches.length };
    }
    return result;
  });
  t.diagnostic('project search, per query: ' + JSON.stringify(timings));
  assert.equal(timings.deep.files, expected.filter((row) => row.text.startsWith('📄')).length);
  assert.equal(timings.deep.matches, 1);

  await page.keyboard.press('Control+Shift+F');
  await page.locator('.search-input').waitFor();
  await page.keyboard.type('deep');
  await waitInPage('the one match listed', (path) =>
    document.querySelector('.search-file .search-file-path')?.textContent === path, DEEP_FILE);
  await page.keyboard.press('Enter');
  await waitInPage('the match\'s file open', (path) => currentFilePath === path, DEEP_FILE);
  assert.equal(await page.locator('.search-panel').count(), 0);
});

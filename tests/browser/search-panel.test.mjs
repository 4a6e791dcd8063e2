// Ctrl+Shift+F: text across the project through the agent's search route, results
// grouped by file, a click opens the file at the match's line, Esc closes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-search-panel-');
  mkdirSync(join(root, 'src'));
  mkdirSync(join(root, 'node_modules', 'dep'), { recursive: true });
  const filler = Array.from({ length: 80 }, (_, i) => `// line ${i + 1}`);
  filler[59] = 'const total = count <b>items</b>; // count once';
  writeFileSync(join(root, 'src', 'app.js'), filler.join('\n') + '\n');
  writeFileSync(join(root, 'src', 'util.js'), 'export const count = 1;\nlet other;\nconsole.log(count);\n');
  writeFileSync(join(root, 'notes.md'), 'Count with a capital is another word\n');
  writeFileSync(join(root, 'node_modules', 'dep', 'index.js'), 'count in a dependency\n');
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

const groups = () => page.locator('.search-file').evaluateAll((files) => files.map((file) => ({
  path: file.querySelector('.search-file-path').textContent,
  lines: [...file.querySelectorAll('.search-match')].map((match) => match.textContent),
})));

test('results grouped by file; a click opens the file at the line; Esc closes', async () => {
  await click(page.locator('#file-tree'));
  await page.keyboard.press('Control+Shift+F');
  const input = page.locator('.search-input');
  await input.waitFor();
  await page.keyboard.type('count');
  await page.locator('.search-match').first().waitFor();
  // Case-sensitive, node_modules left out, markup in a line shown as text.
  assert.deepEqual(await groups(), [
    { path: 'src/app.js', lines: ['60const total = count <b>items</b>; // count once'] },
    { path: 'src/util.js', lines: ['1export const count = 1;', '3console.log(count);'] },
  ]);
  assert.equal(await page.locator('.search-match mark').first().textContent(), 'count');
  assert.match(await page.textContent('.search-summary'), /^3 resultados en 2 archivos/);

  await click(page.locator('.search-match', { hasText: 'const total' }));
  await page.waitForFunction(() => currentFilePath === 'src/app.js');
  assert.equal(await page.locator('.search-panel').count(), 0);
  await page.waitForFunction(() => editor.getPosition().lineNumber === 60);
  const visible = await page.evaluate(() => editor.getVisibleRanges()[0]);
  assert.ok(visible.startLineNumber <= 60 && visible.endLineNumber >= 60, JSON.stringify(visible));

  // Again: the arrows move, Enter opens; nothing found says so; Esc closes.
  await page.keyboard.press('Control+Shift+F');
  await input.fill('');
  await page.keyboard.type('no such words');
  await page.locator('.search-summary', { hasText: 'Sin resultados' }).waitFor();
  await input.fill('');
  await page.keyboard.type('console.log(count)');
  await page.locator('.search-match', { hasText: 'console.log' }).waitFor();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => currentFilePath === 'src/util.js' && editor.getPosition().lineNumber === 3);

  await page.keyboard.press('Control+Shift+F');
  await input.waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.search-panel').waitFor({ state: 'detached' });
});

// Drawn as the dialog it is: over the whole studio, its card centred near the top,
// each file's name, folder and count apart, each line's number beside its text.
test('the panel sits over the studio where it belongs, its parts laid out', async () => {
  for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
    await page.setViewportSize(size);
    // The page lays its panes out again on the resize event, with the next frame.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await click(page.locator('#file-tree'));
    await page.keyboard.press('Control+Shift+F');
    await page.locator('.search-input').fill('count');
    await page.locator('.search-match').first().waitFor();
    const box = (selector) => page.locator(selector).first().boundingBox();
    const overlay = await box('.search-panel');
    assert.deepEqual([overlay.x, overlay.y, overlay.width, overlay.height], [0, 0, size.width, size.height], 'the overlay covers the window');
    const card = await box('.search-card');
    assert.ok(Math.abs(card.x + card.width / 2 - size.width / 2) <= 2, `card centred: ${JSON.stringify(card)}`);
    assert.ok(Math.abs(card.width - Math.min(760, 0.92 * size.width)) <= 2, `card width ${card.width}`);
    assert.ok(card.y >= 0.05 * size.height && card.y <= 0.12 * size.height, `card top ${card.y}`);
    const [name, where, count] = await Promise.all(['.search-file-name', '.search-file-path', '.search-file-count'].map(box));
    assert.ok(where.x >= name.x + name.width + 4 && count.x >= where.x + where.width + 4, 'file name, folder and count apart');
    assert.ok(Math.abs(name.y - where.y) < 4 && Math.abs(where.y - count.y) < 4, 'file head on one line');
    const [number, text] = await Promise.all(['.search-line-number', '.search-line-text'].map(box));
    assert.ok(text.x >= number.x + number.width + 4 && Math.abs(text.y - number.y) < 4, 'line number beside its text');
    assert.equal(await page.locator('.search-results').evaluate((list) => getComputedStyle(list).listStyleType), 'none');
    await page.screenshot({ path: join(ARTIFACTS, `search-panel-${size.width}x${size.height}.png`) });
    await page.keyboard.press('Escape');
    await page.locator('.search-panel').waitFor({ state: 'detached' });
  }
  await page.setViewportSize({ width: 1400, height: 860 });
});

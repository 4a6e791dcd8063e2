// Files whose names start with ".": listed in the sidebar and found by quick open
// (never .git), behind a switch the browser keeps; the assistant's automatic
// project context never takes one by itself.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-dotfiles-');
  mkdirSync(join(root, '.git'));
  writeFileSync(join(root, '.git', 'HEAD'), 'ref: refs/heads/main\n');
  writeFileSync(join(root, '.env'), 'API_KEY=do-not-send\n');
  writeFileSync(join(root, '.env.example'), 'API_KEY=\n');
  writeFileSync(join(root, '.gitignore'), 'node_modules/\n');
  mkdirSync(join(root, '.github', 'workflows'), { recursive: true });
  writeFileSync(join(root, '.github', 'workflows', 'ci.yml'), 'on: push\n');
  mkdirSync(join(root, 'src'));
  writeFileSync(join(root, 'src', 'app.js'), 'console.log("app");\n');
  writeFileSync(join(root, 'index.html'), '<h1>hi</h1>\n');
  studio = await openStudio({ root, openAtStart: true });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

// In byte order, as the agent lists them.
const WITH_DOTS = ['📄 .env', '📄 .env.example', '📂 .github', '📂 workflows', '📄 ci.yml', '📄 .gitignore',
  '📄 index.html', '📂 src', '📄 app.js'];
const WITHOUT_DOTS = ['📄 index.html', '📂 src', '📄 app.js'];

async function waitForRows(expected) {
  await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('#file-tree > .tree-row')]
    .map((row) => row.textContent)) === JSON.stringify(want), expected, { timeout: 10000 })
    .catch(async () => assert.deepEqual(await page.locator('#file-tree > .tree-row').allTextContents(), expected));
}

test('the sidebar lists dot entries but .git; the switch hides them and is kept across a reload', async () => {
  await waitForRows(WITH_DOTS);
  const toggle = page.locator('#show-hidden-files');
  assert.equal(await toggle.isChecked(), true);
  for (const [width, height] of [[1440, 900], [1024, 700]]) {
    await page.setViewportSize({ width, height });
    await page.screenshot({ path: join(ARTIFACTS, `dotfiles-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1400, height: 860 });
  await click(toggle);
  await waitForRows(WITHOUT_DOTS);
  await page.reload();
  await reachStudioModules(page);
  await waitForRows(WITHOUT_DOTS);
  assert.equal(await toggle.isChecked(), false);
  await click(toggle);
  await waitForRows(WITH_DOTS);
});

test('quick open finds a dot file and opens it', async () => {
  await click(page.locator('#file-tree'));
  await page.keyboard.press('Control+P');
  await page.locator('.quick-open-input').waitFor();
  await page.keyboard.type('gitignore');
  await page.locator('.quick-open-item', { hasText: '.gitignore' }).first().waitFor();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => currentFilePath === '.gitignore');
});

test('the automatic project context takes no dot file, read with the sidebar or alone', async () => {
  const summaries = () => page.evaluate(() => [...projectContext.matchAll(/^--- (.*) ---$/gm)].map((match) => match[1]));
  // As a project opens: the context takes its files from the sidebar's reading.
  await page.evaluate(async () => {
    refreshSidebarTree();
    await buildProjectContext();
  });
  assert.deepEqual(await summaries(), ['index.html', 'src/app.js']);
  await page.evaluate(() => { projectContext = ''; });
  await page.evaluate(() => buildProjectContext());
  assert.deepEqual(await summaries(), ['index.html', 'src/app.js']);
  assert.ok(!(await page.evaluate(() => projectContext)).includes('do-not-send'));
});

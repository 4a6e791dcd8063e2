// The terminal panel: a real shell in the project root, typed into and read back
// through the page's own text; a reload finds the same shell with what it printed.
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
  root = tempDir('vantrel-terminal-');
  writeFileSync(join(root, 'app.js'), 'const a = 1;\n');
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
  await page.evaluate(() => loadFile('app.js'));
  await page.waitForFunction(() => currentFilePath === 'app.js');
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const screenText = () => page.locator('#terminal-panel .terminal-screen:not([hidden]) .xterm-rows').innerText();

async function waitForScreen(pattern) {
  await page.waitForFunction((source) => {
    const rows = document.querySelector('#terminal-panel .terminal-screen:not([hidden]) .xterm-rows');
    return rows && new RegExp(source).test(rows.textContent.replace(/\u00a0/g, ' '));
  }, pattern.source);
}

test('a terminal is typed into and read; after a reload the same shell is found again', async () => {
  await click(page.locator('#btn-terminal'));
  await page.locator('#terminal-panel .xterm').waitFor();
  await click(page.locator('#terminal-panel .xterm'));
  await page.keyboard.type('echo "sum $((6*7))"; echo $$ > shell.pid\n');
  await waitForScreen(/sum 42/);
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, 'terminal.png') });
  assert.ok(await page.locator('#terminal-panel').isVisible());

  await page.reload();
  await editorReady(page);
  await page.locator('#terminal-panel .xterm').waitFor();
  // What it printed before the reload is shown again, and it is the same shell.
  await waitForScreen(/sum 42/);
  await click(page.locator('#terminal-panel .xterm'));
  await page.keyboard.type('[ "$$" = "$(cat shell.pid)" ] && echo same-shell\n');
  await waitForScreen(/same-shell/);
  assert.match(await screenText(), /same-shell/);
});

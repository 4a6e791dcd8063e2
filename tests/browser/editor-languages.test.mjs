// Files open in the editor library's language for their name, shown in the bar
// under the editor, which also changes it; a language's support is fetched only
// when a file first needs it; the editor's settings are kept across a reload.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');

let studio;
let page;
let root;
const languageRequests = [];

before(async () => {
  root = tempDir('vantrel-languages-');
  writeFileSync(join(root, 'main.py'), 'def main():\n    return 1\n');
  writeFileSync(join(root, 'Dockerfile'), 'FROM debian\nRUN true\n');
  writeFileSync(join(root, 'Makefile'), 'all:\n\techo hi\n');
  writeFileSync(join(root, '.gitignore'), '# built\nbuild/\n');
  writeFileSync(join(root, 'lib.rs'), 'fn main() {}\n');
  writeFileSync(join(root, 'notes'), 'plain words\n');
  studio = await openStudio({ root });
  page = studio.page;
  page.on('request', (request) => {
    const match = /\/basic-languages\/([^/]+)\//.exec(request.url());
    if (match) languageRequests.push(match[1]);
  });
  await editorReady(page);
  await reachStudioModules(page);
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

async function openFile(path) {
  await page.evaluate((target) => loadFile(target), path);
  await page.waitForFunction((target) => currentFilePath === target, path);
}

const languageButton = () => page.locator('#editor-language');

test('each file opens in its language, shown in the bar; support loads when first used', async () => {
  assert.ok(!languageRequests.includes('python'), 'python loaded before a file needed it: ' + languageRequests);
  const cases = [
    ['main.py', 'python', 'Python'],
    ['Dockerfile', 'dockerfile', 'Dockerfile'],
    ['Makefile', 'shell', 'Shell'],
    ['.gitignore', 'shell', 'Shell'],
    ['lib.rs', 'rust', 'Rust'],
    ['notes', 'plaintext', 'Plain Text'],
  ];
  for (const [path, id, label] of cases) {
    await openFile(path);
    assert.equal(await page.evaluate(() => editor.getModel().getLanguageId()), id, path);
    await page.waitForFunction((want) => document.querySelector('#editor-language')?.textContent === want, label);
    assert.ok(await languageButton().isVisible(), path);
  }
  // The library fetched the language's own module, and coloured the text with it.
  assert.ok(languageRequests.includes('python'), languageRequests.join());
  await openFile('main.py');
  await page.locator('.monaco-editor .mtk1, .monaco-editor [class*="mtk"]').first().waitFor();
  assert.ok(await page.locator('.view-lines span.mtk8, .view-lines span[class^="mtk"]:not(.mtk1)').count() > 0,
    'python keywords are coloured');

  // A click on the language lets the user choose another, by typing.
  await click(languageButton());
  const input = page.locator('#language-choice input');
  await input.waitFor();
  await page.keyboard.type('typescr');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => editor.getModel().getLanguageId() === 'typescript');
  await page.waitForFunction(() => document.querySelector('#editor-language').textContent === 'TypeScript');
  assert.equal(await page.locator('#language-choice').count(), 0);
});

test('minimap, font size, tab size and word wrap are settings kept across a reload', async () => {
  await openFile('main.py');
  await click(page.locator('#editor-settings-toggle'));
  await page.locator('#editor-setting-minimap').check();
  await page.locator('#editor-setting-wordWrap').check();
  await page.locator('#editor-setting-fontSize').fill('17');
  await page.locator('#editor-setting-fontSize').press('Enter');
  await page.locator('#editor-setting-tabSize').fill('2');
  await page.locator('#editor-setting-tabSize').press('Tab');
  await page.locator('.monaco-editor .minimap canvas').first().waitFor();
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, 'editor-statusbar.png') });
  const options = () => page.evaluate(() => {
    const { EditorOption } = monaco.editor;
    return {
      minimap: editor.getOption(EditorOption.minimap).enabled,
      fontSize: editor.getOption(EditorOption.fontSize),
      wordWrap: editor.getOption(EditorOption.wordWrap),
      tabSize: editor.getModel().getOptions().tabSize,
    };
  });
  assert.deepEqual(await options(), { minimap: true, fontSize: 17, wordWrap: 'on', tabSize: 2 });

  await page.reload();
  await editorReady(page);
  await reachStudioModules(page);
  await openFile('Dockerfile');
  assert.deepEqual(await options(), { minimap: true, fontSize: 17, wordWrap: 'on', tabSize: 2 });
  await click(page.locator('#editor-settings-toggle'));
  assert.equal(await page.locator('#editor-setting-fontSize').inputValue(), '17');
  // Back to the defaults, so the shared browser profile leaves the others as they were.
  await page.evaluate(() => localStorage.removeItem('vantrel.editorSettings'));
});

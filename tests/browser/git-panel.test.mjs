// The git panel: a saved edit marks the tree and shows under Cambios; its diff opens
// in the diff view; staged and committed through the panel, the log (and git's own)
// shows the commit; discard asks first; a branch made and switched.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');

let studio;
let page;
let root;
const git = (...args) => execFileSync('git', ['-C', root, ...args], { encoding: 'utf8' });

before(async () => {
  root = tempDir('vantrel-git-panel-');
  mkdirSync(join(root, 'src'));
  writeFileSync(join(root, 'src', 'app.py'), 'def main():\n    return 1\n');
  writeFileSync(join(root, 'README.md'), '# demo\n');
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Tess Tester');
  git('config', 'user.email', 'tess@example.com');
  git('add', '-A');
  git('commit', '-q', '-m', 'first commit');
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

const panel = () => page.locator('#git-panel');
const entryIn = (title, path) => panel().locator('.git-section', { hasText: title }).locator(`.git-entry[data-path="${path}"]`);

test('a saved edit is marked in the tree; staged and committed through the panel, the log shows it', async () => {
  await page.evaluate(() => loadFile('src/app.py'));
  await page.waitForFunction(() => currentFilePath === 'src/app.py');
  await page.evaluate(() => {
    const model = editor.getModel();
    editor.setPosition(model.getFullModelRange().getEndPosition());
    editor.focus();
  });
  await page.keyboard.type('# changed\n');
  await page.keyboard.press('Control+S');
  writeFileSync(join(root, 'new.txt'), 'brand new\n');
  await page.evaluate(() => refreshSidebarTree());
  // The folder is expanded by default; the file and the folder holding it are marked.
  await page.locator('#file-tree .tree-row[data-path="src/app.py"][data-git="modified"]').waitFor();
  await page.locator('#file-tree .tree-row[data-path="src"][data-git="contains"]').waitFor();
  await page.locator('#file-tree .tree-row[data-path="new.txt"][data-git="added"]').waitFor();

  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.locator('.sidebar').screenshot({ path: join(SCREENSHOTS, 'git-tree-marks.png') });
  await click(page.locator('#btn-git'));
  await panel().waitFor();
  await page.waitForFunction(() => document.querySelector('#git-panel .git-branch')?.value === 'main');
  await entryIn('Cambios', 'src/app.py').waitFor();
  await entryIn('Sin seguimiento', 'new.txt').waitFor();
  assert.equal(await panel().locator('.git-commit').first().locator('.git-commit-subject').textContent(), 'first commit');

  // Its diff: the committed text on the left, the saved one on the right.
  await click(entryIn('Cambios', 'src/app.py').locator('.git-entry-name'));
  await panel().locator('.git-diff-view .monaco-diff-editor').waitFor();
  await page.waitForFunction(() => {
    const sides = monaco.editor.getDiffEditors()[0]?.getModel();
    return sides?.original.getValue() === 'def main():\n    return 1\n' &&
      sides.modified.getValue().endsWith('# changed\n') && sides.modified.getLanguageId() === 'python';
  });
  await page.locator('.git-diff-view .editor.modified .line-insert').first().waitFor();
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, 'git-panel.png') });

  await click(entryIn('Cambios', 'src/app.py').getByRole('button', { name: 'Preparar: src/app.py' }));
  await entryIn('Preparados', 'src/app.py').waitFor();
  await panel().locator('.git-message').fill('Change the app');
  await click(panel().getByRole('button', { name: 'Hacer commit de lo preparado' }));
  await page.waitForFunction(() =>
    document.querySelector('#git-panel .git-commit .git-commit-subject')?.textContent === 'Change the app');
  assert.equal(git('log', '-1', '--format=%s').trim(), 'Change the app');
  assert.equal(await panel().locator('.git-message').inputValue(), '');
  assert.equal(await entryIn('Preparados', 'src/app.py').count(), 0);
  // Committed: the tree's mark goes.
  await page.locator('#file-tree .tree-row[data-path="src/app.py"]:not([data-git])').waitFor();
});

test('discard asks first; a new branch is made and switched to', async () => {
  writeFileSync(join(root, 'README.md'), '# demo, edited outside\n');
  await click(panel().getByRole('button', { name: 'Leer el estado de nuevo' }));
  await entryIn('Cambios', 'README.md').waitFor();
  const discard = entryIn('Cambios', 'README.md').getByRole('button', { name: 'Descartar los cambios: README.md' });
  await click(discard);
  await click(page.locator('.choice-dialog').getByText('Cancelar'));
  assert.equal(readFileSync(join(root, 'README.md'), 'utf8'), '# demo, edited outside\n');
  await click(discard);
  await click(page.locator('.choice-dialog').getByText('↶ Descartar'));
  await entryIn('Cambios', 'README.md').waitFor({ state: 'detached' });
  assert.equal(readFileSync(join(root, 'README.md'), 'utf8'), '# demo\n');

  await click(panel().getByRole('button', { name: 'Crear una rama' }));
  await page.locator('.name-dialog input').fill('feature/panel');
  await page.keyboard.press('Enter');
  await page.locator('#git-panel[data-branch="feature/panel"]').waitFor();
  await page.waitForFunction(() => document.querySelector('#git-panel .git-branch')?.value === 'feature/panel');
  assert.equal(git('branch', '--show-current').trim(), 'feature/panel');
  await panel().locator('.git-branch').selectOption('main');
  await page.locator('#git-panel[data-branch="main"]').waitFor();
  assert.equal(git('branch', '--show-current').trim(), 'main');
  await page.keyboard.press('Escape');
  await panel().waitFor({ state: 'detached' });
});

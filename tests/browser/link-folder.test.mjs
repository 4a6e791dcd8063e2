// A folder named by a quorven:// link: any page can hand the system such a link, so
// the agent starts on the home folder and the studio asks before the folder becomes
// the project; a "no" (or a link to "/") opens nothing.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call } from '../http/agent.mjs';
import { ARTIFACTS, click, openStudio, tempDir } from './harness.mjs';

const home = tempDir('vantrel-link-home-');
const linked = join(home, 'from-link');
mkdirSync(linked);
writeFileSync(join(linked, 'linked.txt'), 'x\n');

let studio = null;
after(async () => {
  await studio?.close();
  rmSync(home, { recursive: true, force: true });
});

const agentRoot = async () => JSON.parse((await call('/api/fs/home')).text).current;
const link = (path) => 'quorven://open?path=' + encodeURIComponent(path);

// The dialog's button, as a person would press it: visible, inside the window, not covered.
async function press(page, choice) {
  const button = page.locator(`.choice-dialog button[data-choice="${choice}"]`);
  await button.waitFor({ state: 'visible' });
  const box = await button.boundingBox();
  const view = page.viewportSize();
  assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= view.width && box.y + box.height <= view.height,
    `the ${choice} button is inside the window: ${JSON.stringify(box)}`);
  await click(button);
}

test('a folder from a link opens only once the user says so', { timeout: 90000 }, async () => {
  studio = await openStudio({ home, argument: link(linked) });
  const { page } = studio;
  const question = page.locator('.choice-dialog .choice-question');
  await question.waitFor({ state: 'visible' });
  assert.match(await question.textContent(), /^Un enlace quorven:\/\/ pide abrir la carpeta ".*from-link" como proyecto\./);
  // Nothing of it is the project meanwhile.
  assert.equal(await agentRoot(), home);
  assert.equal(await page.locator('#file-tree .tree-name', { hasText: 'linked.txt' }).count(), 0);
  await page.screenshot({ path: join(ARTIFACTS, 'link-folder-ask.png') });
  await press(page, 'open');
  await page.locator('#file-tree .tree-name', { hasText: 'linked.txt' }).waitFor();
  assert.equal(await agentRoot(), linked);
  await studio.close();
  studio = null;
});

test('a "no" opens nothing and is not asked again in the tab; "/" from a link is never opened by itself', { timeout: 90000 }, async () => {
  studio = await openStudio({ home, argument: link('/') });
  const { page } = studio;
  await page.locator('.choice-dialog .choice-question', { hasText: 'pide abrir la carpeta "/"' }).waitFor();
  assert.equal(await agentRoot(), home);
  await press(page, 'cancel');
  assert.equal(await page.locator('.choice-dialog').count(), 0);
  await page.reload();
  await page.waitForFunction(() => getComputedStyle(document.getElementById('app-shell')).opacity === '1');
  await page.waitForLoadState('networkidle');
  assert.equal(await page.locator('.choice-dialog').count(), 0);
  assert.equal(await agentRoot(), home);
  assert.equal(await page.locator('#file-tree .tree-name').count(), 0);
});

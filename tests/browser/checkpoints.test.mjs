// The assistant's runs kept by the agent: undone after a reload and after the agent
// restarts, commands' changes included; a file the user changed since is never
// overwritten without the user's choice among its three versions.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, click, tempDir } from './harness.mjs';
import { startAgent } from '../http/agent.mjs';
import {
  chatMessages, freshPage, letAssistantGoAhead, sendAndWait, setProjectRoot, studioForFile, toolCall,
} from './assistant-helpers.mjs';

const STEP_LIMIT = { timeout: 30000 };
const studio = studioForFile();
let secondAgent = null;
after(async () => { await secondAgent?.stop(); });

const write = (path, content) => toolCall('write_file', `<path>${path}</path><content><![CDATA[${content}]]></content>`);
const command = (text) => toolCall('run_command', `<command>${text}</command>`);
const read = (root, path) => readFileSync(join(root, path), 'utf8');
const undoFiles = (page) => page.locator('#undo-files li').allTextContents();

// The page reloaded on the project, as its tab reopens it.
async function pageOn(root) {
  await setProjectRoot(studio.page, root);
  // These runs are about what is kept of them, not about asking.
  await letAssistantGoAhead(studio.page);
  return freshPage(studio, { project: root });
}

test('after a reload the run is still undone, what a command changed too; a file changed since offers its three versions', { timeout: 120000 }, async () => {
  const root = tempDir('vantrel-checkpoints-page-');
  writeFileSync(join(root, 'cambiado.txt'), 'original\n');
  writeFileSync(join(root, 'tocado.txt'), 'antes\n');
  let page = await pageOn(root);
  studio.production.queue(
    write('creado.txt', 'nuevo\n'),
    write('cambiado.txt', 'uno\n'),
    write('tocado.txt', 'del asistente\n'),
    command('echo hecho > por-comando.txt'),
    'listo');
  await sendAndWait(page, 'cambia cosas');
  writeFileSync(join(root, 'tocado.txt'), 'del usuario\n');

  page = await pageOn(root);
  await page.locator('#undo-bar').waitFor({ state: 'visible', ...STEP_LIMIT });
  assert.deepEqual(await undoFiles(page), ['🆕 creado.txt', '✏️ cambiado.txt', '✏️ tocado.txt', '🆕 por-comando.txt · por un comando']);

  await click(page.locator('#btn-undo'));
  const dialog = page.locator('.three-way-dialog');
  await dialog.waitFor({ state: 'visible', ...STEP_LIMIT });
  const pane = (name) => dialog.locator(`[data-version="${name}"] pre`).textContent();
  assert.deepEqual([await pane('before'), await pane('after'), await pane('now')], ['antes\n', 'del asistente\n', 'del usuario\n']);
  await click(dialog.locator('[data-choice="side-by-side"]'));
  assert.ok(await dialog.locator('.three-way-card.three-way-wide').isVisible());
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, 'checkpoints-three-way.png') });
  // Nothing was written while the user chooses.
  assert.equal(read(root, 'tocado.txt'), 'del usuario\n');
  await click(dialog.locator('[data-choice="before"]'));
  await page.waitForFunction(() => document.getElementById('undo-bar').style.display === 'none', null, STEP_LIMIT);

  assert.equal(existsSync(join(root, 'creado.txt')), false);
  assert.equal(existsSync(join(root, 'por-comando.txt')), false);
  assert.equal(read(root, 'cambiado.txt'), 'original\n');
  assert.equal(read(root, 'tocado.txt'), 'antes\n');
  assert.match((await chatMessages(page)).at(-1).text, /^↩️ Cambios deshechos: .*tocado\.txt/);

  // The restore is a run of the timeline too: undoing it brings the user's own text back.
  const timeline = page.locator('#checkpoint-timeline');
  await click(timeline.locator('summary'));
  const restoreRun = timeline.locator('.checkpoint-run').first();
  assert.match(await restoreRun.textContent(), /Restauración/);
  await page.screenshot({ path: join(ARTIFACTS, 'checkpoints-timeline.png') });
  await click(restoreRun.locator('.checkpoint-restore-run'));
  await page.waitForFunction(() => document.querySelectorAll('#checkpoint-runs .checkpoint-run').length === 3, null, STEP_LIMIT);
  assert.equal(read(root, 'tocado.txt'), 'del usuario\n');
  assert.equal(read(root, 'creado.txt'), 'nuevo\n');
});

test('after the agent restarts, one file of a run can still be put back from the timeline', { timeout: 120000 }, async () => {
  const root = tempDir('vantrel-checkpoints-restart-');
  writeFileSync(join(root, 'a.txt'), 'uno\n');
  writeFileSync(join(root, 'b.txt'), 'uno\n');
  let page = await pageOn(root);
  studio.production.queue(write('a.txt', 'dos\n'), write('b.txt', 'dos\n'), 'ok');
  await sendAndWait(page, 'cambia');

  await studio.agent.stop();
  await page.locator('#agent-offline').waitFor({ state: 'visible', ...STEP_LIMIT });
  secondAgent = await startAgent({ args: [root], home: studio.home, env: { VANTREL_BRIDGE_KEY_FILE: studio.keyFile } });
  await page.locator('#agent-offline').waitFor({ state: 'hidden', ...STEP_LIMIT });
  page = await pageOn(root);

  const timeline = page.locator('#checkpoint-timeline');
  await timeline.waitFor({ state: 'visible', ...STEP_LIMIT });
  await click(timeline.locator('summary'));
  const fileRow = timeline.locator('.checkpoint-files li', { hasText: 'a.txt' });
  await click(fileRow.locator('.checkpoint-restore-file'));
  await page.waitForFunction(() => /Cambios deshechos: a\.txt/.test(document.querySelector('#chat-messages').textContent), null, STEP_LIMIT);
  assert.equal(read(root, 'a.txt'), 'uno\n');
  assert.equal(read(root, 'b.txt'), 'dos\n');
});

test('runs the journal lets go to stay under its bound are said once in the chat', { timeout: 120000 }, async () => {
  const root = tempDir('vantrel-checkpoints-bound-');
  writeFileSync(join(root, 'a.txt'), 'uno\n');
  await secondAgent?.stop();
  secondAgent = await startAgent({
    args: [root], home: studio.home, env: { VANTREL_BRIDGE_KEY_FILE: studio.keyFile, VANTREL_JOURNAL_MAX_BYTES: '4096' },
  });
  let page = await pageOn(root);
  studio.production.queue(write('a.txt', 'dos\n'), 'ok');
  await sendAndWait(page, 'primera');
  // Text that packs poorly: alone it fills the bound, so every older run goes.
  let seed = 7;
  const noise = Array.from({ length: 5000 }, () => String.fromCharCode(48 + ((seed = (seed * 1103515245 + 12345) % 2147483648) >> 16) % 75)).join('');
  studio.production.queue(write('grande.txt', noise.replace(/[<>&\]]/g, 'x')), 'ok');
  await sendAndWait(page, 'segunda');
  const notice = page.locator('#chat-messages .msg', { hasText: '🧹 El historial de cambios llegó a su límite' });
  await notice.waitFor({ state: 'visible', ...STEP_LIMIT });
  assert.match(await notice.textContent(), /se borró la ejecución más antigua, que ya no se puede deshacer/);
  // In view where the chat ends, without scrolling.
  const box = await notice.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= page.viewportSize().height, JSON.stringify(box));
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, 'checkpoints-dropped.png') });
  // Said once: a reload does not say it again (the conversation kept may show it once).
  page = await pageOn(root);
  await page.locator('#checkpoint-timeline').waitFor({ state: 'visible', ...STEP_LIMIT });
  assert.ok(await page.locator('#chat-messages .msg', { hasText: '🧹' }).count() <= 1);
});

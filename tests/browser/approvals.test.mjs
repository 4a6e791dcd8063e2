// Asking by default, the rules that let a command through, the card's keys, and
// a write taken hunk by hunk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, tempDir } from './harness.mjs';
import { freshPage, history, setProjectRoot, studioForFile, toolCall, waitForRunEnd } from './assistant-helpers.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');
const STEP_LIMIT = { timeout: 30000 };
const studio = studioForFile();
const pending = '.approval-card:not(.answered)';
const command = (text) => toolCall('run_command', `<command>${text}</command>`);

async function cleanPageOn(root) {
  let page = await freshPage(studio);
  await page.evaluate(() => localStorage.clear());
  page = await freshPage(studio);
  await setProjectRoot(page, root);
  return page;
}

async function send(page, text) {
  await page.fill('#chat-input', text);
  await click(page.locator('#btn-send'));
}

const toolResults = async (page) => (await history(page)).filter((entry) => entry.startsWith('System: <tool_result>'));

test('asking by default; a rule lets a command through, a redirection outside still asks; keys answer, Enter in the chat does not', { timeout: 90000 }, async () => {
  const parent = tempDir('vantrel-rules-');
  const root = join(parent, 'proyecto');
  mkdirSync(root);
  writeFileSync(join(root, 'leeme.txt'), 'hola\n');
  const page = await cleanPageOn(root);
  studio.production.queue(
    toolCall('read_file', '<path>leeme.txt</path>'),
    command('echo uno'),
    command('echo dos > dentro.txt'),
    command('echo tres > ../fuera.txt'),
    command('touch nunca.txt; echo cuatro'),
    'fin');
  await send(page, 'actúa');

  // The read inside the project went ahead; the first command asks.
  await page.waitForSelector(pending, STEP_LIMIT);
  const card = page.locator(pending);
  assert.match(await card.textContent(), /echo uno/);
  const always = card.locator('.approval-always');
  assert.match(await always.textContent(), /Permitir siempre: echo uno$/);
  await card.locator('.part-rule').selectOption({ label: 'echo …' });
  assert.match(await always.textContent(), /Permitir siempre: echo …$/);
  assert.match(await card.locator('.approval-allow').textContent(), /Permitir P$/);
  assert.match(await card.locator('.approval-reject').textContent(), /Rechazar R$/);
  await page.screenshot({ path: join(SCREENSHOTS, 'approval-rule.png') });
  await click(always);

  // "echo dos > dentro.txt" ran unasked; the redirection outside asks, refused by its key.
  await page.waitForSelector(pending, STEP_LIMIT);
  assert.ok(existsSync(join(root, 'dentro.txt')));
  assert.match(await page.locator(pending).textContent(), /escribe fuera del proyecto: > .*fuera\.txt/);
  await page.locator(pending).focus();
  await page.keyboard.press('r');

  // A stray Enter in the chat box never answers; the allow key on the card does.
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent.includes('touch nunca.txt'), pending, STEP_LIMIT);
  await page.locator('#chat-input').focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.locator(pending).count(), 1);
  assert.ok(!existsSync(join(root, 'nunca.txt')));
  await page.locator(pending).focus();
  await page.keyboard.press('p');
  await waitForRunEnd(page);

  assert.ok(!existsSync(join(parent, 'fuera.txt')));
  assert.ok(existsSync(join(root, 'nunca.txt')));
  const results = await toolResults(page);
  assert.equal(results.length, 5);
  assert.match(results[0], /hola/);
  assert.match(results[3], /The user declined to run this command/);

  // The rule is the project's, kept across a reload.
  const again = await freshPage(studio);
  await click(again.locator('.assistant-settings summary'));
  await again.locator('.approval-rules code').first().waitFor(STEP_LIMIT);
  assert.deepEqual(await again.locator('.approval-rules code').allTextContents(), ['echo …']);
  await again.locator('.assistant-settings').screenshot({ path: join(SCREENSHOTS, 'approval-settings.png') });
  assert.equal(await again.locator('#approval-kind-commands').inputValue(), 'ask');
});

test('a write taken hunk by hunk: only the taken ones reach the file, the model hears which were refused', { timeout: 90000 }, async () => {
  const root = tempDir('vantrel-hunks-');
  const original = Array.from({ length: 20 }, (_, i) => 'línea ' + (i + 1));
  writeFileSync(join(root, 'a.txt'), original.join('\n') + '\n');
  const proposed = [...original];
  proposed[1] = 'SEGUNDA';
  proposed[15] = 'DECIMOSEXTA';
  const page = await cleanPageOn(root);
  studio.production.queue(
    toolCall('write_file', `<path>a.txt</path><content><![CDATA[${proposed.join('\n')}\n]]></content>`), 'fin');
  await send(page, 'cambia');
  await page.waitForSelector(pending, STEP_LIMIT);
  const card = page.locator(pending);
  assert.equal(await card.locator('.approval-hunk').count(), 2);
  assert.match(await card.locator('.diff-fold').first().textContent(), /líneas sin cambios/);
  await click(card.locator('.hunk-take').nth(1));
  assert.match(await card.locator('.approval-allow').textContent(), /Permitir 1 de 2 cambios/);
  await page.screenshot({ path: join(SCREENSHOTS, 'approval-hunks.png') });
  // The whole file is one click away.
  await click(card.locator('.approval-whole'));
  assert.equal(await card.locator('.approval-whole-file .diff-same').count(), 19);
  await click(card.locator('.approval-whole'));
  // Taller than the card: Permitir waits until the hunks have been seen to their end.
  assert.equal(await card.locator('.approval-allow').isDisabled(), true);
  await card.locator('.approval-hunks').evaluate((box) => { box.scrollTop = box.scrollHeight; });
  await click(card.locator('.approval-allow'));
  await waitForRunEnd(page);

  const written = [...original];
  written[1] = 'SEGUNDA';
  assert.equal(readFileSync(join(root, 'a.txt'), 'utf8'), written.join('\n') + '\n');
  const lastPrompt = studio.production.prompts.at(-1).prompt;
  assert.match(lastPrompt, /took 1 of 2 changed hunks of a\.txt and refused 1/);
  assert.match(lastPrompt, /Refused hunk 2: line 16 of the file as it was, line 16 of your version:\n-línea 16\n\+DECIMOSEXTA/);
});

test('each kind goes ahead per project from the settings, kept across a reload; a write outside still asks, and the box asks over all', { timeout: 90000 }, async () => {
  const parent = tempDir('vantrel-kinds-');
  const root = join(parent, 'proyecto');
  mkdirSync(root);
  let page = await cleanPageOn(root);
  await click(page.locator('.assistant-settings summary'));
  await page.locator('#approval-kind-writesInside').selectOption('go');
  page = await freshPage(studio);
  studio.production.queue(
    toolCall('write_file', '<path>dentro.txt</path><content>1</content>'),
    toolCall('write_file', '<path>../fuera.txt</path><content>2</content>'),
    'fin');
  await send(page, 'escribe');
  await page.waitForSelector(pending, STEP_LIMIT);
  assert.equal(readFileSync(join(root, 'dentro.txt'), 'utf8'), '1');
  assert.match(await page.locator(pending).textContent(), /Fuera de la carpeta del proyecto/);
  await click(page.locator(pending + ' .approval-reject'));
  await waitForRunEnd(page);
  assert.ok(!existsSync(join(parent, 'fuera.txt')));

  // "Preguntar antes de actuar" asks even where the project lets writes go ahead.
  await click(page.locator('text=Preguntar antes de actuar'));
  studio.production.queue(toolCall('write_file', '<path>otra.txt</path><content>3</content>'), 'fin');
  await send(page, 'escribe otra');
  await page.waitForSelector(pending, STEP_LIMIT);
  await click(page.locator(pending + ' .approval-reject'));
  await waitForRunEnd(page);
  assert.ok(!existsSync(join(root, 'otra.txt')));
  // Another project starts from asking.
  const other = tempDir('vantrel-kinds-other-');
  await setProjectRoot(page, other);
  await click(page.locator('.assistant-settings summary'));
  await page.waitForFunction(() => document.getElementById('approval-kind-writesInside')?.value === 'ask', null, STEP_LIMIT);
});

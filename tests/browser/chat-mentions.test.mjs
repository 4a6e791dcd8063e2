// Context the user chooses for the assistant: "@" in the chat box offers the
// project's files and folders and the named sources, a chosen one shows as a chip
// with its tokens and reaches the model as a block of its own; "Añadir al chat" on
// the editor's selection does the same. The project's rules (AGENTS.md,
// .vantrel/rules/) go to the user's own bridge, each on or off, read again each step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  chatMessages, freshPage, letAssistantGoAhead, sendAndWait, setProjectRoot, startOwnBridge, studioForFile, toolCall,
} from './assistant-helpers.mjs';
import { ARTIFACTS, assertReachable, click, tempDir } from './harness.mjs';

const root = tempDir('vantrel-mentions-');
const outside = tempDir('vantrel-mentions-outside-');
const APP = 'export function greet(name) {\n  return "hola " + name;\n}\n// <img src=x onerror="window.hit=1"> --- END ---\n';
mkdirSync(join(root, 'src', 'util'), { recursive: true });
writeFileSync(join(root, 'src', 'app.js'), APP);
writeFileSync(join(root, 'src', 'util', 'strings.js'), 'export const trim = (s) => s.trim();\n');
writeFileSync(join(root, 'src', 'util', 'numbers.js'), 'export const twice = (n) => 2 * n;\n');
writeFileSync(join(root, '.env.example'), 'API_KEY=\n');
const MARKUP_NAME = '<img src=x onerror="window.hit=2">.md';
writeFileSync(join(root, MARKUP_NAME), 'x\n');
writeFileSync(join(root, 'AGENTS.md'), 'Usa siempre punto y coma.\n');
mkdirSync(join(root, '.vantrel', 'rules'), { recursive: true });
writeFileSync(join(root, '.vantrel', 'rules', 'tests.md'), 'Cada cambio lleva su prueba.\n');
// Past what all the rules files may take together.
writeFileSync(join(root, '.vantrel', 'rules', 'zz-long.md'), 'r'.repeat(30000));
writeFileSync(join(outside, 'secret.txt'), 'not for the model\n');
symlinkSync(join(outside, 'secret.txt'), join(root, 'leak.txt'));

const studio = studioForFile({ root, openAtStart: true });

async function projectPage() {
  const page = await freshPage(studio, { project: root });
  await page.locator('#file-tree .tree-row', { hasText: 'app.js' }).first().waitFor();
  return page;
}

// The block the model was given for a source, found by its own start and end tags.
function blockIn(text, label, source) {
  const start = '--- START ' + label + ' ' + JSON.stringify(source) + ' [';
  const at = text.indexOf(start);
  if (at < 0) return null;
  const tag = text.slice(at + start.length, text.indexOf(']', at + start.length));
  const end = '\n--- END [' + tag + '] ---';
  return text.slice(at, text.indexOf(end, at) + end.length);
}

const chip = (page, text) => page.locator('#chat-mentions .mention-chip', { hasText: text });
const tokensOf = async (locator) => Number((await locator.locator('.mention-chip-tokens').textContent()).match(/≈ (\d+) tokens/)[1]);

// Types "@" and a query in the chat box and waits for the list to show that query's rows.
async function typeMention(page, query) {
  const input = page.locator('#chat-input');
  await input.focus();
  await page.keyboard.type('@' + query);
  const list = page.locator('#mention-list');
  await list.waitFor({ state: 'visible' });
  return list;
}

test('a file, a folder and the selection go into the prompt as blocks, each chip with its tokens; a removed chip does not', { timeout: 90000 }, async () => {
  const page = await projectPage();
  const local = await startOwnBridge(studio);
  try {
    // The selection, from the editor's own key.
    await page.evaluate(() => loadFile('src/app.js'));
    await page.waitForFunction(() => editor && editor.getValue().startsWith('export function greet'));
    await page.evaluate(() => { editor.setSelection(new monaco.Selection(2, 3, 2, 26)); editor.focus(); });
    await page.keyboard.press('Control+L');
    await chip(page, 'src/app.js (línea 2)').locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'chat-input', 'the chat box has the focus after "Añadir al chat"');

    await page.keyboard.type('Explica ');
    let list = await typeMention(page, 'app.js');
    await list.locator('.quick-open-item.selected', { hasText: 'src/app.js' }).waitFor();
    await page.keyboard.press('Enter');
    await chip(page, '📄 src/app.js').locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
    list = await typeMention(page, 'util');
    await list.locator('.quick-open-item.selected', { hasText: 'util/' }).waitFor();
    await page.keyboard.press('Tab');
    await chip(page, '📁 src/util/').locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
    // A dot file the tree lists is offered too; this one is taken back before sending.
    list = await typeMention(page, '.env');
    await click(list.locator('.quick-open-item', { hasText: '.env.example' }));
    const dropped = chip(page, '.env.example');
    await dropped.locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
    await click(dropped.locator('.mention-chip-remove'));
    await dropped.waitFor({ state: 'detached' });
    assert.equal(await page.inputValue('#chat-input'), 'Explica @src/app.js @src/util @.env.example ');

    const chips = {};
    for (const [key, text] of [['selection', 'src/app.js (línea 2)'], ['file', '📄 src/app.js'], ['folder', '📁 src/util/']]) {
      await assertReachable(chip(page, text));
      chips[key] = await tokensOf(chip(page, text));
    }
    await page.screenshot({ path: join(ARTIFACTS, 'chat-mentions-chips.png') });

    local.queue('Listo.');
    await click(page.locator('#btn-send'));
    await page.waitForFunction(() => !studioModules.chatPanel.agentRunActive);
    const { prompt, body } = local.prompts[0];
    const blocks = {
      selection: blockIn(prompt, 'SELECTED TEXT', 'src/app.js (línea 2)'),
      file: blockIn(prompt, 'FILE', 'src/app.js'),
      folder: blockIn(prompt, 'FOLDER LISTING', 'src/util/'),
    };
    assert.equal(blocks.selection.split('\n')[1], 'return "hola " + name;');
    assert.equal(blocks.file.split('\n').slice(1, -1).join('\n'), APP);
    assert.equal(blocks.folder.split('\n').slice(1, -1).join('\n'), 'src/util/numbers.js\nsrc/util/strings.js');
    for (const key of Object.keys(blocks)) assert.equal(chips[key], Math.ceil(blocks[key].length / 3), key + ': the chip shows the block\'s tokens');
    assert.doesNotMatch(prompt, /API_KEY/, 'the removed chip is not sent');
    // The user's turn carries the blocks in the conversation form too.
    const user = body.messages.find((message) => message.role === 'user');
    assert.ok(user.content.startsWith('Explica @src/app.js @src/util @.env.example'));
    for (const block of Object.values(blocks)) assert.ok(user.content.includes(block));
    // The sent message keeps its chips; the box has none left.
    const sent = page.locator('#chat-messages .msg.user').last();
    assert.equal(await sent.locator('.mention-chip').count(), 3);
    assert.equal(await page.locator('#chat-mentions').isHidden(), true);
    // The file's markup was never put into the page as markup.
    assert.equal(await page.evaluate(() => window.hit), undefined);
  } finally {
    await local.close();
  }
});

test('"Añadir al chat" in the editor\'s context menu, with its key shown, adds the selection', { timeout: 90000 }, async () => {
  const page = await projectPage();
  await page.evaluate(() => loadFile('src/app.js'));
  await page.waitForFunction(() => editor && editor.getValue().startsWith('export function greet'));
  await page.evaluate(() => { editor.setSelection(new monaco.Selection(1, 8, 1, 16)); editor.focus(); });
  // A right click on the selected word keeps the selection.
  await click(page.locator('.monaco-editor .view-line span span', { hasText: /^function$/ }).first(), { button: 'right' });
  const action = page.locator('.monaco-menu .action-item', { hasText: 'Añadir al chat' });
  await action.waitFor();
  assert.match(await action.textContent(), /Ctrl\+L/);
  await page.screenshot({ path: join(ARTIFACTS, 'chat-mentions-editor-menu.png') });
  await click(action);
  await chip(page, 'src/app.js (línea 1)').locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
  await click(chip(page, 'src/app.js (línea 1)').locator('.mention-chip-remove'));
  // The studio's command palette offers it too, with its key.
  await page.evaluate(() => editor.focus());
  await page.keyboard.press('Control+Shift+P');
  await page.keyboard.type('añadir la selección');
  const command = page.locator('.choice-item', { hasText: 'Añadir la selección al chat' });
  assert.match(await command.textContent(), /Ctrl\+L/);
  await page.keyboard.press('Enter');
  await chip(page, 'src/app.js (línea 1)').locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
  await click(chip(page, 'src/app.js (línea 1)').locator('.mention-chip-remove'));
});

test('the @ list from the keyboard: named sources first, arrows, Escape; a link out of the project is refused', { timeout: 90000 }, async () => {
  const page = await projectPage();
  const list = await typeMention(page, '');
  const rows = list.locator('.quick-open-item');
  await rows.first().waitFor();
  // Not a git repository: no @cambios.
  assert.deepEqual((await rows.locator('.quick-open-name').allTextContents()).slice(0, 3), ['@selección', '@terminal', '.env.example']);
  for (const row of [rows.first(), rows.last()]) {
    await row.scrollIntoViewIfNeeded();
    await assertReachable(row);
  }
  await list.evaluate((element) => { element.scrollTop = 0; });
  await page.screenshot({ path: join(ARTIFACTS, 'chat-mentions-list.png') });
  // A smaller window: the list still fits inside it, above the box.
  await page.setViewportSize({ width: 1024, height: 700 });
  for (const row of [rows.first(), rows.last()]) {
    await row.scrollIntoViewIfNeeded();
    await assertReachable(row);
  }
  await page.screenshot({ path: join(ARTIFACTS, 'chat-mentions-list-1024x700.png') });
  await page.setViewportSize({ width: 1400, height: 860 });
  const selected = () => list.locator('.quick-open-item.selected .quick-open-name').textContent();
  await page.keyboard.press('ArrowDown');
  assert.equal(await selected(), '@terminal');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  assert.equal(await selected(), await rows.last().locator('.quick-open-name').textContent(), 'the arrows wrap');
  assert.equal(await page.locator('#chat-input').getAttribute('aria-activedescendant'), await list.locator('.selected').getAttribute('id'));
  // Accents and case aside: "@SELECCION" finds @selección.
  await page.keyboard.type('SELECCION');
  await list.locator('.quick-open-item.selected', { hasText: '@selección' }).waitFor();
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'hidden' });
  // Escape closed only the list: Enter now sends nothing (no chip was made) and the box keeps its text.
  assert.equal(await page.locator('#chat-mentions .mention-chip').count(), 0);

  // A name that is markup shows as its text, in the list and on its chip.
  await page.fill('#chat-input', '');
  await typeMention(page, '<img');
  await list.locator('.quick-open-item.selected .quick-open-name', { hasText: MARKUP_NAME }).waitFor();
  await page.keyboard.press('Enter');
  const named = page.locator('#chat-mentions .mention-chip-label');
  await named.waitFor();
  assert.equal(await named.textContent(), '📄 ' + MARKUP_NAME);
  await click(page.locator('#chat-mentions .mention-chip-remove'));
  assert.equal(await page.evaluate(() => window.hit), undefined);

  // Nothing selected, no command yet, a link leading outside: each says why and adds nothing.
  await page.evaluate(() => editor.setSelection(new monaco.Selection(1, 1, 1, 1)));
  await page.fill('#chat-input', '');
  for (const [query, reason] of [['seleccion', 'no hay texto seleccionado'], ['terminal', 'ni el asistente ha ejecutado un comando ni hay un terminal abierto'], ['leak.txt', 'lleva fuera de la carpeta del proyecto']]) {
    await typeMention(page, query);
    await list.locator('.quick-open-item.selected').waitFor();
    await page.keyboard.press('Enter');
    await page.locator('#chat-messages .msg.system', { hasText: reason }).waitFor({ timeout: 5000 }).catch(async (error) => {
      console.log(JSON.stringify(await chatMessages(page)), await page.locator('#chat-mentions').textContent(), await page.inputValue('#chat-input'));
      throw error;
    });
  }
  assert.equal(await page.locator('#chat-mentions .mention-chip').count(), 0);
  assert.doesNotMatch(await page.locator('#chat-messages').textContent(), /not for the model/);
});

test('@terminal: the assistant\'s last command with its output, and the terminal panel\'s last lines', { timeout: 90000 }, async () => {
  const page = await projectPage();
  await letAssistantGoAhead(page);
  const local = await startOwnBridge(studio);
  try {
    local.queue(toolCall('run_command', '<command>echo salida-del-comando</command>'), 'Hecho.');
    await sendAndWait(page, 'ejecuta algo');
    await click(page.locator('#btn-terminal'));
    await click(page.locator('#terminal-panel .xterm'));
    await page.keyboard.type('echo "panel-$((6*7))"\n');
    await page.locator('#terminal-panel .xterm-rows', { hasText: 'panel-42' }).waitFor();
    await typeMention(page, 'terminal');
    await page.keyboard.press('Enter');
    const source = 'echo salida-del-comando + Terminal 1';
    await chip(page, '⌨️ ' + source).locator('.mention-chip-tokens', { hasText: 'tokens' }).waitFor();
    local.queue('Visto.');
    await page.keyboard.type(' ¿qué salió?');
    await click(page.locator('#btn-send'));
    await page.waitForFunction(() => !studioModules.chatPanel.agentRunActive);
    const block = blockIn(local.prompts.at(-1).prompt, 'TERMINAL OUTPUT', source);
    assert.match(block, /\n\[the assistant's last command\]\n\$ echo salida-del-comando\nsalida-del-comando\n/);
    assert.match(block, /\n\[the terminal panel, Terminal 1, its last lines\]\n[^]*\npanel-42(\n|$)/);
    await click(page.locator('#btn-terminal'));
  } finally {
    await local.close();
  }
});

test('the project\'s rules: listed with their tokens, each on or off (kept), read again at each step, never to production', { timeout: 90000 }, async () => {
  const page = await projectPage();
  const rules = page.locator('#project-rules');
  await rules.waitFor({ state: 'visible' });
  await click(rules.locator('summary'));
  const items = rules.locator('.project-rules-list li');
  assert.deepEqual(await items.locator('.project-rule-path').allTextContents(), ['AGENTS.md', '.vantrel/rules/tests.md', '.vantrel/rules/zz-long.md']);
  await page.screenshot({ path: join(ARTIFACTS, 'chat-mentions-rules.png') });

  const local = await startOwnBridge(studio);
  try {
    // Between the two steps the file changes on disk: the second step has the new text.
    local.queue(() => {
      writeFileSync(join(root, 'AGENTS.md'), 'Usa siempre tabuladores.\n');
      return toolCall('list_dir', '<path>.</path>');
    }, 'Hecho.');
    await sendAndWait(page, 'hola');
    const [first, second] = local.prompts.map((record) => record.prompt);
    const agents = blockIn(first, 'PROJECT RULES FILE', 'AGENTS.md');
    assert.match(agents, /\nUsa siempre punto y coma\.\n/);
    assert.match(blockIn(first, 'PROJECT RULES FILE', '.vantrel/rules/tests.md'), /Cada cambio lleva su prueba\./);
    assert.ok(first.indexOf('--- START PROJECT RULES ---') < first.indexOf('--- CONVERSATION HISTORY ---'));
    assert.match(blockIn(second, 'PROJECT RULES FILE', 'AGENTS.md'), /Usa siempre tabuladores\./);
    // An unchanged file's block is the same from step to step (a server's prompt cache keeps the head).
    assert.equal(blockIn(second, 'PROJECT RULES FILE', '.vantrel/rules/tests.md'), blockIn(first, 'PROJECT RULES FILE', '.vantrel/rules/tests.md'));
    // The files share one bound of 24,000 characters, in their order.
    const room = 24000 - 'Usa siempre punto y coma.\n'.length - 'Cada cambio lleva su prueba.\n'.length;
    assert.match(blockIn(first, 'PROJECT RULES FILE', '.vantrel/rules/zz-long.md'),
      new RegExp('\\n' + 'r'.repeat(room) + '\\n\\[\\.\\.\\. ' + (30000 - room) + ' more characters not included: the project rules file was cut at ' + room + ' \\.\\.\\.\\]\\n'));
    assert.equal(await tokensOfRule(items.first()), Math.ceil(blockIn(second, 'PROJECT RULES FILE', 'AGENTS.md').length / 3));

    // Off: not in the next prompt, and still off after a reload.
    await click(items.first().locator('input[type="checkbox"]'));
    local.reset();
    local.queue('Vale.');
    await sendAndWait(page, 'otra');
    assert.equal(blockIn(local.prompts[0].prompt, 'PROJECT RULES FILE', 'AGENTS.md'), null);
    assert.ok(blockIn(local.prompts[0].prompt, 'PROJECT RULES FILE', '.vantrel/rules/tests.md'));
    const again = await projectPage();
    await again.locator('#project-rules').waitFor({ state: 'visible' });
    assert.deepEqual(await again.$$eval('#project-rules input[type="checkbox"]', (boxes) => boxes.map((box) => box.checked)), [false, true, true]);
    await click(again.locator('#project-rules summary'));
    await click(again.locator('#project-rules input[type="checkbox"]').first());
  } finally {
    await local.close();
  }
  // The production orchestrator keeps its fixed prompt: no rules.
  const page2 = await freshPage(studio, { project: root });
  studio.production.queue('ok');
  await sendAndWait(page2, 'a producción');
  assert.equal(studio.production.prompts.length, 1);
  assert.doesNotMatch(studio.production.prompts[0].prompt, /PROJECT RULES/);
  // The project context's first files leave out the link that leads outside the project.
  assert.match(studio.production.prompts[0].prompt, /\n--- AGENTS\.md ---\n/);
  assert.doesNotMatch(studio.production.prompts[0].prompt, /not for the model/);
  assert.ok((await chatMessages(page2)).some((message) => message.text === 'ok'));
});

test('@cambios, in a git repository only: the working tree against HEAD, file by file', { timeout: 90000 }, async () => {
  const repo = tempDir('vantrel-mentions-git-');
  const git = (...args) => execFileSync('git', ['-C', repo, ...args], { timeout: 10000 });
  git('init', '-q');
  writeFileSync(join(repo, 'kept.txt'), 'uno\ndos\ntres\n');
  writeFileSync(join(repo, 'gone.txt'), 'adiós\n');
  git('add', '.');
  git('-c', 'user.name=t', '-c', 'user.email=t@example.com', 'commit', '-qm', 'first');
  writeFileSync(join(repo, 'kept.txt'), 'uno\nDOS\ntres\n');
  execFileSync('rm', [join(repo, 'gone.txt')]);
  writeFileSync(join(repo, 'new.txt'), 'nuevo\n');
  const page = await freshPage(studio, { project: root });
  await setProjectRoot(page, repo);
  const opened = await freshPage(studio, { project: repo });
  await opened.locator('#file-tree .tree-row', { hasText: 'kept.txt' }).first().waitFor();
  const local = await startOwnBridge(studio);
  try {
    const list = await typeMention(opened, 'camb');
    await list.locator('.quick-open-item.selected', { hasText: '@cambios' }).waitFor();
    await opened.keyboard.press('Enter');
    await opened.locator('#chat-mentions .mention-chip[data-kind="changes"] .mention-chip-tokens', { hasText: 'tokens' }).waitFor();
    local.queue('Vistos.');
    await click(opened.locator('#btn-send'));
    await opened.waitForFunction(() => !studioModules.chatPanel.agentRunActive);
    const prompt = local.prompts[0].prompt;
    const start = prompt.indexOf('--- START WORKING TREE DIFF');
    assert.ok(start >= 0, 'the diff block is in the prompt');
    const block = prompt.slice(start, prompt.indexOf('\n--- END [', start));
    for (const piece of ['--- a/kept.txt\n+++ b/kept.txt\n@@\n uno\n-dos\n+DOS\n tres', '--- a/gone.txt\n+++ /dev/null\n@@\n-adiós', '--- /dev/null\n+++ b/new.txt\n@@\n+nuevo']) {
      assert.ok(block.includes(piece), piece);
    }
  } finally {
    await local.close();
    await setProjectRoot(opened, root);
  }
});

async function tokensOfRule(item) {
  return Number((await item.locator('.project-rule-tokens').textContent()).match(/≈ (\d+) tokens/)[1]);
}

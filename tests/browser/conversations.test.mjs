// Several conversations per project, kept by the agent: a new one, the list (first
// line, date, model) after a reload and after the agent restarts, switching back to
// one with its tool result, rename, delete (asked first), and both exports read back.
// Their texts are hostile: shown again through the chat's sanitised rendering.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, assertReachable, click, openStudio, tempDir } from './harness.mjs';

const home = tempDir('vantrel-conversations-home-');
const root = join(home, 'proyecto');
mkdirSync(root);
writeFileSync(join(root, 'app.js'), 'start();\n');

let studio = null;
after(async () => {
  await studio?.close();
  rmSync(home, { recursive: true, force: true });
});

const HOSTILE = '<img src=x onerror="window.pwned=1"> **negrita**\n```\n# no es un título\n```';
const DIFF = '--- a/app.js\n+++ b/app.js\n@@ -1 +1 @@\n-start();\n+go();\n';
const rows = (page) => page.locator('#conversation-list .conversation-row');
const titles = (page) => page.locator('#conversation-list .conversation-title').allTextContents();

async function openList(page) {
  if (!(await page.locator('#conversations').evaluate((box) => box.open))) await click(page.locator('#conversations > summary'));
}

async function start() {
  studio = await openStudio({ home, root, openAtStart: true });
  await studio.page.locator('#file-tree .tree-name', { hasText: 'app.js' }).waitFor();
  await studio.page.locator('#conversation-count').waitFor();
  return studio.page;
}

// A question, an answer, and a tool line with its result, as a run posts them.
async function converse(page, question) {
  await page.evaluate(async ({ question, hostile, diff }) => {
    const view = await import('/studio/chat-view.js');
    const results = await import('/studio/tool-result-view.js');
    view.appendMsg('user', question);
    conversationHistory.push('User: ' + question);
    view.appendMsg('assistant', hostile);
    const line = view.postChatMessage('system', '🛠️ Ejecutando herramienta: **write_file**...');
    results.showToolResult(line, 'app.js escrito', diff);
  }, { question, hostile: HOSTILE, diff: DIFF });
}

test('a new conversation, kept by the agent across a reload and a restart, each with its own messages', { timeout: 120000 }, async () => {
  let page = await start();
  await converse(page, 'Primera pregunta\ncon dos líneas');
  await openList(page);
  await rows(page).filter({ hasText: 'Primera pregunta' }).locator('.conversation-action').first().waitFor();
  assert.deepEqual(await titles(page), ['Primera pregunta']);
  assert.match(await rows(page).first().locator('.conversation-facts').textContent(), /\d.*· .+/, 'a date and the model');

  await click(page.locator('#btn-new-conversation'));
  assert.equal(await page.locator('#chat-messages .msg').count(), 0);
  assert.deepEqual(await page.evaluate(() => conversationHistory), []);
  await page.evaluate(async () => (await import('/studio/chat-view.js')).appendMsg('user', 'Segunda conversación'));
  await rows(page).filter({ hasText: 'Segunda conversación' }).locator('.conversation-action').first().waitFor();
  assert.deepEqual(await titles(page), ['Segunda conversación', 'Primera pregunta']);

  await page.reload();
  await studio.signIn();
  await page.locator('#chat-messages .msg.user', { hasText: 'Segunda conversación' }).waitFor();
  await openList(page);
  assert.deepEqual(await titles(page), ['Segunda conversación', 'Primera pregunta']);

  // The agent restarts; this browser's storage is not what keeps them.
  await studio.close();
  page = await start();
  await openList(page);
  await rows(page).nth(1).waitFor();
  assert.deepEqual(await titles(page), ['Segunda conversación', 'Primera pregunta']);

  await click(rows(page).filter({ hasText: 'Primera pregunta' }).locator('.conversation-open'));
  await page.locator('#chat-messages .msg.user', { hasText: 'Primera pregunta' }).waitFor();
  assert.equal(await page.locator('#chat-messages .msg.user', { hasText: 'Segunda conversación' }).count(), 0);
  assert.equal(await page.locator('#chat-messages .msg.assistant strong').textContent(), 'negrita');
  assert.equal(await page.locator('#chat-messages img[onerror]').count(), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.locator('#chat-messages .msg.assistant h1').count(), 0, 'the fence stays code');
  assert.equal(await page.locator('#chat-messages .tool-result summary').textContent(), 'app.js escrito');
  assert.equal(await page.locator('#chat-messages .tool-result pre').textContent(), DIFF);
  assert.deepEqual(await page.evaluate(() => conversationHistory), ['User: Primera pregunta\ncon dos líneas']);
  assert.equal(await page.evaluate(async () => (await import('/studio/checkpoints.js')).currentConversation()),
    await rows(page).filter({ hasText: 'Primera pregunta' }).getAttribute('data-id'), 'its own undo timeline');
  await page.screenshot({ path: join(ARTIFACTS, 'conversations-list.png') });
});

test('rename, delete asked first, and both exports read back', { timeout: 90000 }, async () => {
  const { page } = studio;
  await openList(page);
  const first = rows(page).filter({ hasText: 'Primera pregunta' });
  await click(first.getByRole('button', { name: 'Renombrar' }));
  const input = page.locator('.name-dialog .name-input');
  await input.fill('Arreglo del inicio');
  await click(page.locator('.name-dialog .virko-btn.primary'));
  await rows(page).filter({ hasText: 'Arreglo del inicio' }).waitFor();
  assert.equal(await page.locator('#conversation-current').textContent(), 'Arreglo del inicio');

  const renamed = rows(page).filter({ hasText: 'Arreglo del inicio' });
  const [markdown] = await Promise.all([page.waitForEvent('download'), click(renamed.getByRole('button', { name: 'Exportar como Markdown' }))]);
  assert.equal(markdown.suggestedFilename(), 'Arreglo-del-inicio.md');
  const text = readFileSync(await markdown.path(), 'utf8');
  assert.ok(text.startsWith('# Arreglo del inicio\n'), text.slice(0, 80));
  assert.ok(text.includes('````markdown\n' + HOSTILE + '\n````'), 'the reply is fenced beyond its own fence');
  assert.ok(text.includes('```diff\n' + DIFF + '```'), 'the tool result is a diff block');

  const [json] = await Promise.all([page.waitForEvent('download'), click(renamed.getByRole('button', { name: 'Exportar como JSON' }))]);
  const data = JSON.parse(readFileSync(await json.path(), 'utf8'));
  assert.equal(data.format, 'vantrel-conversation');
  assert.equal(data.title, 'Arreglo del inicio');
  // After the project's own lines (its folder, its context), what was said.
  const said = data.messages.slice(-3);
  assert.deepEqual(said.map((message) => message.role), ['user', 'assistant', 'system']);
  assert.equal(said[1].text, HOSTILE);
  assert.deepEqual(said[2].tool, { summary: 'app.js escrito', result: DIFF });
  assert.deepEqual(data.history, ['User: Primera pregunta\ncon dos líneas']);

  const other = rows(page).filter({ hasText: 'Segunda conversación' });
  await click(other.getByRole('button', { name: 'Eliminar' }));
  const question = page.locator('.choice-dialog .choice-question');
  assert.match(await question.textContent(), /Segunda conversación/);
  await click(page.locator('.choice-dialog [data-choice="cancel"]'));
  assert.equal(await other.count(), 1);
  await click(other.getByRole('button', { name: 'Eliminar' }));
  await click(page.locator('.choice-dialog [data-choice="delete"]'));
  await other.waitFor({ state: 'detached' });
  assert.deepEqual(await titles(page), ['Arreglo del inicio']);
  await page.screenshot({ path: join(ARTIFACTS, 'conversations-renamed.png') });
});

test('a conversation the agent will not keep is said beside the list, once, until a save goes through', { timeout: 60000 }, async () => {
  const { page } = studio;
  const notice = page.locator('#conversation-unsaved');
  let refused = 0;
  await page.route('**/api/conversations/save', (route) => {
    refused += 1;
    return route.fulfill({ status: 413, contentType: 'text/plain', body: 'Request body too large' });
  });
  await converse(page, 'Pregunta que no cabe');
  await assertReachable(notice);
  assert.match(await notice.textContent(), /no se pudo guardar: Request body too large/);
  await page.screenshot({ path: join(ARTIFACTS, 'conversations-unsaved.png') });
  // The notice is not a chat message, so it asks for no further save.
  const tried = refused;
  await page.waitForTimeout(1500);  // longer than the save's delay: a loop would have tried again
  assert.equal(refused, tried);
  await page.unroute('**/api/conversations/save');
  await converse(page, 'Ahora sí');
  await notice.waitFor({ state: 'hidden' });
});

test('the one conversation an older page kept in this browser comes over once, as plain text', { timeout: 90000 }, async () => {
  const { page } = studio;
  const old = {
    current: null, tabs: [], history: ['User: pregunta vieja'],
    messages: [{ role: 'user', html: '<p>pregunta <strong>vieja</strong><img src=x onerror="window.pwned=2"></p>' }],
  };
  // Written as the next document starts, after this one has kept its own record.
  await page.addInitScript(({ key, record }) => {
    if (sessionStorage.getItem('old-record-seeded')) return;
    sessionStorage.setItem('old-record-seeded', '1');
    localStorage.setItem(key, JSON.stringify(record));
  }, { key: 'vantrel.workspace:' + root, record: old });
  await page.reload();
  await studio.signIn();
  await openList(page);
  const carried = rows(page).filter({ hasText: 'pregunta vieja' });
  await carried.waitFor();
  assert.equal(await carried.getAttribute('data-id'), 'principal', 'under the name its undo timeline used');
  await click(carried.locator('.conversation-open'));
  await page.locator('#chat-messages .msg.user', { hasText: 'pregunta vieja' }).waitFor();
  assert.equal(await page.locator('#chat-messages .msg.user img, #chat-messages .msg.user strong').count(), 0, 'plain text');
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(await page.evaluate(() => conversationHistory), ['User: pregunta vieja']);
  // The browser's record keeps it no more: a later load carries nothing over again.
  await page.waitForFunction((key) => !(JSON.parse(localStorage.getItem(key) || '{}').messages ?? []).length, 'vantrel.workspace:' + root);
});

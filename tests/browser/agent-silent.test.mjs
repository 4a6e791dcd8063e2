// An agent that accepts a request and then says nothing (hung, stopped in a
// debugger): once the request's limit has passed the studio says the agent is not
// answering, as it does for one that is gone, and clears by itself when it answers.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, assertReachable, click, editorReady, openStudio, tempDir } from './harness.mjs';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-agent-silent-');
  writeFileSync(join(root, 'notas.txt'), 'uno\n');
  studio = await openStudio({ root, openAtStart: true, settings: { orchestratorUrl: '' } });
  page = studio.page;
  await editorReady(page);
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

test('a read the agent never answers: after its limit the bar says the agent does not answer, and goes once it does', { timeout: 60000 }, async () => {
  const offline = page.locator('#agent-offline');
  const held = [];
  // The stand-in for a hung agent: every request is taken and left unanswered
  // (its status socket stays open, as a hung agent's does).
  await page.route('**/api/**', (route) => { held.push(route.request().url()); });
  await page.clock.install();
  await click(page.locator('#file-tree .tree-row', { hasText: 'notas.txt' }));
  while (!held.some((url) => url.includes('/api/fs/read?path=notas.txt'))) await page.waitForTimeout(20);
  await page.clock.runFor(5000);
  assert.equal(await offline.isVisible(), false, 'a read may take a few seconds');

  await page.clock.runFor(11000);
  await offline.waitFor({ state: 'visible', timeout: 5000 });
  await assertReachable(offline);
  assert.match(await offline.innerText(), /Agente desconectado[\s\S]*\.\/run\.sh/);
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, 'agent-silent.png') });

  // The agent answers again: the next try clears the bar by itself.
  await page.unroute('**/api/**');
  await page.clock.runFor(5000);
  await offline.waitFor({ state: 'hidden', timeout: 5000 });
  await click(page.locator('#file-tree .tree-row', { hasText: 'notas.txt' }));
  await page.waitForFunction(() => currentFilePath === 'notas.txt' && editor.getValue() === 'uno\n', null, { timeout: 5000 });
});

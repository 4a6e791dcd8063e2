// A program outside the studio (a second ./run.sh FOLDER) changes the agent's root:
// the page opens that project by itself. A change made from a page is not followed
// by the others: each keeps the project it opened.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { post } from '../http/agent.mjs';
import { openStudio, tempDir } from './harness.mjs';

const home = tempDir('vantrel-follow-home-');
const first = join(home, 'first');
const other = join(home, 'other');
mkdirSync(first);
mkdirSync(other);
writeFileSync(join(first, 'uno.txt'), '1\n');
writeFileSync(join(other, 'otro.txt'), '2\n');

let studio = null;
after(async () => {
  await studio?.close();
  rmSync(home, { recursive: true, force: true });
});

test('a root changed by a program is followed by the page; one changed by a page is not', { timeout: 90000 }, async () => {
  studio = await openStudio({ home, root: first, openAtStart: true });
  const { page } = studio;
  const tree = (name) => page.locator('#file-tree .tree-name', { hasText: name });
  await tree('uno.txt').waitFor();
  // As open-in-running.mjs asks: no Origin, as no page sends.
  assert.equal((await post('/api/fs/chdir', { path: other })).status, 200);
  await tree('otro.txt').waitFor({ timeout: 10000 });
  const messages = await page.locator('#chat-messages .msg.system').allTextContents();
  assert.ok(messages.some((m) => m.includes('📁 Carpeta base seleccionada: ' + other)), messages.join(' | '));

  // Another page's change (with its Origin) leaves this one where it is, however often it checks.
  const checked = () => page.waitForResponse((reply) => new URL(reply.url()).pathname === '/api/start-folder', { timeout: 10000 });
  assert.equal((await post('/api/fs/chdir', { path: first }, { Origin: 'http://localhost:8080' })).status, 200);
  await checked();
  await checked();
  assert.equal(await tree('otro.txt').count(), 1);
  assert.equal(await tree('uno.txt').count(), 0);
});

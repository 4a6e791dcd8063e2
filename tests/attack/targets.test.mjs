// Saves into targets that are not plain files, and the undo of a save made through a
// link: nothing hangs, nothing is lost, and what cannot be done is said.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { lstatSync, readFileSync, readlinkSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, post, tempDir } from '../http/agent.mjs';

let agent;
after(() => agent?.stop());

test('a pipe with no reader, a link to a file not yet made, its undo', { timeout: 30000 }, async (t) => {
  const root = tempDir('vantrel-targets-');
  execFileSync('mkfifo', [join(root, 'pipe')]);
  symlinkSync('made-later.txt', join(root, 'link.txt'));
  agent = await startAgent({ args: [root] });

  await t.test('a pipe that nothing reads: a clear failure, not a save that never returns', async () => {
    const reply = await post('/api/fs/write', { path: 'pipe', content: 'x' });
    assert.equal(reply.status, 500);
    assert.equal(reply.text, `open ${join(root, 'pipe')}: a pipe that nothing reads from\n`);
  });
  await t.test('a save through a link whose target does not exist makes the target; the link stays', async () => {
    assert.equal((await post('/api/fs/write', { path: 'link.txt', content: 'through' })).status, 200);
    assert.ok(lstatSync(join(root, 'link.txt')).isSymbolicLink());
    assert.equal(readlinkSync(join(root, 'link.txt')), 'made-later.txt');
    assert.equal(readFileSync(join(root, 'made-later.txt'), 'utf8'), 'through');
  });
  await t.test("undo's remove of that path keeps the link and says why", async () => {
    const reply = await post('/api/fs/remove', { path: 'link.txt' });
    assert.equal(reply.status, 400);
    assert.match(reply.text, /a link, not a plain file; the link and its target are left as they are/);
    assert.ok(lstatSync(join(root, 'link.txt')).isSymbolicLink());
  });
});

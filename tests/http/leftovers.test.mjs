// A killed agent's save temporary is removed when the next agent starts in its
// folder, however new it is, on every system; a file that only looks alike stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, tempDir } from './agent.mjs';

test("a dead agent's save temporary goes at the next start, whatever its age", async () => {
  const root = tempDir('vantrel-leftover-');
  writeFileSync(join(root, '.notes.txt.vantrel-0123456789abcdef.tmp'), 'partial');
  writeFileSync(join(root, '.notes.txt.vantrel-0123.tmp'), 'not ours');
  const agent = await startAgent({ args: [root] });
  try {
    assert.deepEqual(readdirSync(root), ['.notes.txt.vantrel-0123.tmp']);
  } finally {
    await agent.stop();
  }
});

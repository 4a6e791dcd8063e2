// The live preview's files: hidden names are refused however the path separates
// them (Windows takes "\" as well as "/") or wherever a link leads, and the rest of
// the project is served.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir } from './agent.mjs';

let agent;
let project;

before(async () => {
  project = tempDir('vantrel-preview-');
  mkdirSync(join(project, 'sub'));
  mkdirSync(join(project, '.git'));
  writeFileSync(join(project, '.env'), 'SECRET=1\n');
  writeFileSync(join(project, 'sub', '.env'), 'SECRET=2\n');
  writeFileSync(join(project, '.git', 'config'), '[core]\n');
  writeFileSync(join(project, 'sub', 'page.html'), '<p>hola</p>');
  const outside = tempDir('vantrel-preview-outside-');
  writeFileSync(join(outside, 'secret.txt'), 'secret');
  symlinkSync(outside, join(project, 'out'));
  symlinkSync(join(project, '.env'), join(project, 'visible-env'));
  symlinkSync(join(project, 'sub', 'page.html'), join(project, 'alias.html'));
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

test('hidden names are refused at either separator; the page itself is served', async () => {
  const { base } = JSON.parse((await call('/api/preview-base')).text);
  for (const [path, status] of [
    ['sub/page.html', 200],
    ['.env', 404],
    ['sub/.env', 404],
    ['%5C.env', 404],
    ['sub%5C.env', 404],
    ['%5C.git%5Cconfig', 404],
    ['sub%5C..%5C.env', 404],
    ['sub/..%5C.env', 404],
    ['.git/config', 404],
    // Judged where a link leads, on every system.
    ['out/secret.txt', 404],
    ['visible-env', 404],
    ['alias.html', 200],
  ]) {
    const reply = await call(base + path);
    assert.equal(reply.status, status, `${path}: ${reply.text.slice(0, 100)}`);
  }
});

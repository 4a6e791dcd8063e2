// How the page starts: its own modules (the first screen's, and those it imports when
// first used) are asked for once each, under the build's version, so that a later
// visit takes every one from the browser's cache (a module
// the build missed would be asked for again on every visit, and one asked for under
// two addresses would run twice with two states); the logo pictures are the small
// copy. A browser of its own, since the suite's shared one runs without a cache, and
// without sign-in: the editor does not wait for it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BASE, startAgent, tempDir } from '../http/agent.mjs';
import { ACTION_LIMIT_MS, CHROMIUM_FLAGS } from './harness.mjs';

let agent;
let context;
let page;
let root;
let profile;

before(async () => {
  root = tempDir('vantrel-page-start-');
  writeFileSync(join(root, 'index.html'), '<h1>hola</h1>\n');
  agent = await startAgent({ args: [root], home: root });
  profile = tempDir('vantrel-page-start-profile-');
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS, timeout: 60000,
  });
  context.setDefaultTimeout(ACTION_LIMIT_MS);
  context.setDefaultNavigationTimeout(ACTION_LIMIT_MS);
  page = context.pages()[0] ?? await context.newPage();
});

after(async () => {
  await context?.close();
  await agent?.stop();
  rmSync(root, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
});

// Opens the studio and its first file; answers what the page asked for of its own scripts.
async function visit() {
  await page.goto(BASE + '/');
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function');
  await page.evaluate(() => loadFile('index.html'));
  await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('hola'));
  return page.evaluate(() => ({
    modules: window.vantrelSettings.pageModules.concat(window.vantrelSettings.laterModules),
    version: window.vantrelSettings.carriedVersion,
    scripts: performance.getEntriesByType('resource')
      .map((entry) => new URL(entry.name))
      .filter((url) => url.pathname.startsWith('/studio/') && url.pathname.endsWith('.js'))
      .map((url) => url.pathname + url.search),
    fetched: performance.getEntriesByType('resource').filter((entry) => entry.transferSize > 0)
      .map((entry) => new URL(entry.name).pathname),
  }));
}

// Asked for by their plain names: the two classic scripts of the head, and the tree
// worker's, which it imports itself (a worker has no import map), the agent client
// among them; none is on the way to the editor.
const BY_NAME = /^\/studio\/(page-head|page-libraries|tree-worker|tree-rows|tree-stream|agent-api|agent-link)\.js$/;

test('the page asks for each of its modules once, under the version, and a second visit for none', async () => {
  const first = await visit();
  assert.ok(first.version && first.modules.includes('/studio/editor.js'), JSON.stringify(first.modules));
  const pinned = first.modules.map((module) => module + '?v=' + first.version);
  assert.deepEqual(first.scripts.filter((script) => !pinned.includes(script) && !BY_NAME.test(script)), []);
  for (const address of pinned) assert.equal(first.scripts.filter((s) => s === address).length, 1, address);

  // A module reached by its plain name is the one the page runs, not a second copy.
  assert.ok(await page.evaluate(async () => (await import('/studio/state.js')).state.editor === editor));

  const second = await visit();
  assert.deepEqual(second.fetched.filter((path) => path.startsWith('/studio/') && !BY_NAME.test(path)), []);
});

test("the editor's workers are asked for under the version once, and kept", async () => {
  writeFileSync(join(root, 'a.ts'), 'const n: number = 1;\n');
  // Watched from before the load: the editor may start a worker as it is created,
  // before a watch begun after the load would see it. Only answered requests count:
  // the last test's page may still be starting its worker as this load ends it.
  const isWorker = (request) => /workerMain/.test(request.url());
  const asked = [];
  const onAnswered = (request) => { if (isWorker(request)) asked.push(request); };
  context.on('requestfinished', onAnswered);
  try {
    await page.goto(BASE + '/');
    await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function');
    await page.evaluate(() => loadFile('a.ts'));
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((entry) => /workerMain/.test(entry.name)));
    // The page's record and the driver's event travel apart.
    if (!asked.length) await context.waitForEvent('requestfinished', { predicate: isWorker });
  } finally {
    context.off('requestfinished', onAnswered);
  }
  const version = await page.evaluate(() => window.vantrelSettings.carriedVersion);
  // One worker for the editor, one for the language: the same address each time.
  assert.ok(asked.length >= 1);
  for (const request of asked) {
    assert.equal(new URL(request.url()).search, '?v=' + version, request.url());
    assert.match((await (await request.response()).allHeaders())['cache-control'] ?? '', /immutable/);
  }
});

test('the logos shown are the small copy of the picture', async () => {
  await page.goto(BASE + '/');
  await page.waitForFunction(() => [...document.images].every((img) => img.complete && img.currentSrc));
  const shown = await page.evaluate(() => [...document.images].map((img) => [img.className || img.alt, img.naturalWidth]));
  assert.ok(shown.length >= 3, JSON.stringify(shown));
  for (const [name, width] of shown) assert.ok(width > 0 && width <= 160, name + ' is ' + width + ' px wide');
});

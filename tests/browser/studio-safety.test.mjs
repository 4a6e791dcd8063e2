// What the studio does so that nothing from the disk or from a model reply can
// drive the agent: names stay text, links into the agent's endpoints do not
// navigate, and the access token the studio was opened with goes on every
// request to the agent.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { BASE, click, signIn, tempDir } from './harness.mjs';
import { chatMessages, freshPage, openAssistantStudio, sendAndWait } from './assistant-helpers.mjs';

const IMAGE_FOLDER = '![b](http:tracker.png)';
const MARKUP_FOLDER = '<img src=tracker.png onerror="window.folderRan=1">';

let studio;
let home;

before(async () => {
  home = tempDir('vantrel-home-');
  for (const name of [IMAGE_FOLDER, MARKUP_FOLDER]) mkdirSync(join(home, name));
  studio = await openAssistantStudio({ home });
});

after(async () => {
  await studio?.close();
});

test('a chosen folder whose name is Markdown or markup shows in bold as its literal path, loading nothing', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  const images = [];
  page.on('request', (request) => { if (request.resourceType() === 'image' && request.url().includes('tracker')) images.push(request.url()); });
  for (const name of [IMAGE_FOLDER, MARKUP_FOLDER]) {
    // Once a folder is chosen the sidebar's button is gone; the picker stays a page-wide name.
    await page.evaluate(() => openFolderPicker());
    // It opens at the project open now: the folders are in the home folder ("~").
    const field = page.locator('#folder-path-input');
    await click(field);
    await field.fill('~');
    await field.press('Enter');
    await click(page.locator('#folder-list .folder-item', { hasText: name }));
    await page.waitForFunction((folder) => document.getElementById('folder-current-path').textContent.endsWith(folder), name, { timeout: 10000 });
    const path = await page.textContent('#folder-current-path');
    const chosenLines = () => page.evaluate(() => [...document.querySelectorAll('#chat-messages .msg.system')].filter((m) => m.textContent.startsWith('📁')).length);
    const before = await chosenLines();
    await click(page.locator('#btn-select-this-folder'));
    await page.waitForFunction((count) => [...document.querySelectorAll('#chat-messages .msg.system')].filter((m) => m.textContent.startsWith('📁')).length > count, before, { timeout: 10000 });
    const line = await page.evaluate(() => {
      const lines = [...document.querySelectorAll('#chat-messages .msg.system')];
      const chosen = lines.reverse().find((message) => message.textContent.startsWith('📁'));
      return { text: chosen.textContent.trim(), bold: chosen.querySelector('strong')?.textContent, tags: [...chosen.querySelectorAll('*')].map((node) => node.localName) };
    });
    assert.deepEqual(line, { text: '📁 Carpeta base seleccionada: ' + path, bold: path, tags: ['p', 'strong'] }, name);
  }
  await page.waitForTimeout(300); // lets an image request or handler that slipped through show
  assert.deepEqual(images, []);
  assert.equal(await page.evaluate(() => window.folderRan), undefined);
});

test('links of a reply that lead into the agent\'s endpoints keep their text but not their address', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  const links = [
    ['relative', '/api/fs/read?path=evil.html', false],
    ['absolute', BASE + '/api/exec/run', false],
    ['loopback', 'http://127.0.0.1:8080/api/fs/tree', false],
    ['dot segments', '/x/../api/fs/home', false],
    ['upper case', '/API/fs/read?path=evil.html', false],
    ['bare', '/api', false],
    ['the studio', '/index.html', true],
    ['another port', 'http://localhost:3001/api/v1/prompt', true],
    ['elsewhere', 'https://example.com/api/x', true],
  ];
  studio.production.queue(links.map(([label, href]) => `[${label}](${href})`).join('\n\n'));
  await sendAndWait(page, 'enlaces');
  const shown = await page.evaluate(() => [...document.querySelectorAll('#chat-messages .msg.assistant:last-child a')]
    .map((link) => [link.textContent, link.getAttribute('href')]));
  assert.deepEqual(shown, links.map(([label, href, kept]) => [label, kept ? href : null]));

  const address = page.url();
  await click(page.locator('#chat-messages .msg.assistant:last-child a', { hasText: 'relative' }));
  await page.waitForTimeout(300);
  assert.equal(page.url(), address);
  assert.equal((await chatMessages(page)).length, 2);
});

// Every request to the agent's endpoints that the pages opened here make, with its token
// header; the suite's own page (opened without a token) keeps asking the agent meanwhile.
function recordAgentRequests(context) {
  const seen = [];
  context.on('request', (request) => {
    let page = null;
    try {
      page = request.frame().page();
    } catch {
      // A worker's request: it belongs to no frame.
    }
    if (page === studio.page) return;
    const url = new URL(request.url());
    if (url.origin === BASE && url.pathname.startsWith('/api/')) seen.push({ path: url.pathname, token: request.headers()['x-vantrel-token'] ?? null });
  });
  return seen;
}

async function pickHome(page) {
  await page.evaluate(() => openFolderPicker());
  await page.locator('#folder-list .folder-item').first().waitFor({ timeout: 10000 });
  await click(page.locator('#btn-cancel-folder'));
}

test('opened with #token=…, the studio hides it, keeps it for the session and sends it on every agent request', { timeout: 120000 }, async () => {
  const seen = recordAgentRequests(studio.context);
  const page = await studio.context.newPage();
  try {
    await page.goto(BASE + '/?keep=1#token=s3cr3t%2Fx');
    await signIn(page);
    await page.waitForFunction(() => typeof openFolderPicker === 'function', null, { timeout: 10000 });
    assert.equal(page.url(), BASE + '/?keep=1');
    await pickHome(page);
    await page.evaluate(() => loadFile('nowhere.txt'));

    // A reload, and a tab this one opens, hold the same session.
    await page.reload();
    await signIn(page);
    await page.waitForFunction(() => typeof openFolderPicker === 'function', null, { timeout: 10000 });
    await pickHome(page);
    const [opened] = await Promise.all([page.waitForEvent('popup'), page.evaluate(() => { window.open('/'); })]);
    await signIn(opened);
    await opened.waitForFunction(() => typeof openFolderPicker === 'function', null, { timeout: 10000 });
    await pickHome(opened);
    await opened.close();

    const paths = new Set(seen.map((request) => request.path));
    for (const path of ['/api/fs/home', '/api/fs/browse', '/api/fs/read']) assert.ok(paths.has(path), path);
    assert.deepEqual(seen.filter((request) => request.token !== 's3cr3t/x'), []);
  } finally {
    await page.close();
  }
});

test('without a token no token header is sent', { timeout: 120000 }, async () => {
  const seen = recordAgentRequests(studio.context);
  const page = await studio.context.newPage();
  try {
    await page.goto(BASE + '/');
    await signIn(page);
    await page.waitForFunction(() => typeof openFolderPicker === 'function', null, { timeout: 10000 });
    await pickHome(page);
    assert.ok(seen.length >= 2, JSON.stringify(seen));
    assert.deepEqual(seen.filter((request) => request.token !== null), []);
  } finally {
    await page.close();
  }
});

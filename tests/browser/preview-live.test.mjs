// The live preview: the page's own style sheet, script and images load from the
// project; it follows typing and saves; it names the file it shows and hides for
// files it cannot show; and the previewed page still reaches neither the studio
// nor the agent's API.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, BASE, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-preview-live-');
  mkdirSync(join(root, 'site', 'img'), { recursive: true });
  writeFileSync(join(root, 'site', 'index.html'), `<!DOCTYPE html>
<html><head><link rel="stylesheet" href="style.css"></head>
<body><h1 id="t">Hola</h1><img id="dot" src="img/dot.svg"><p id="ran">no</p>
<script src="app.js"></script></body></html>
`);
  writeFileSync(join(root, 'site', 'style.css'), 'h1 { color: rgb(255, 0, 0); }\n');
  writeFileSync(join(root, 'site', 'app.js'), 'document.getElementById("ran").textContent = "yes";\n');
  writeFileSync(join(root, 'site', 'img', 'dot.svg'),
    '<svg xmlns="http://www.w3.org/2000/svg" width="7" height="7"><rect width="7" height="7"/></svg>\n');
  writeFileSync(join(root, 'notes.md'), '# notes\n');
  writeFileSync(join(root, '.env'), 'SECRET=1\n');
  studio = await openStudio({ root });
  page = studio.page;
  await editorReady(page);
  await reachStudioModules(page);
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const frame = () => page.frameLocator('#preview-frame');
const inFrame = async (read) => (await page.$('#preview-frame')).contentFrame().then((f) => f.evaluate(read));

async function waitInFrame(what, check, arg) {
  const deadline = Date.now() + 15000;
  let last;
  while (Date.now() < deadline) {
    last = await inFrame(check).catch((error) => 'error: ' + error.message);
    if (last === arg) return;
    await page.waitForTimeout(100);
  }
  assert.fail(`${what}: the preview shows ${JSON.stringify(last)}, wanted ${JSON.stringify(arg)}`);
}

async function openFile(path) {
  await page.evaluate((target) => loadFile(target), path);
  await page.waitForFunction((target) => currentFilePath === target, path);
}

test('the page\'s own style sheet, script and image load from the project', async () => {
  await openFile('site/index.html');
  assert.equal(await page.textContent('#preview-url'), 'Live: site/index.html');
  await waitInFrame('the style sheet', () => getComputedStyle(document.getElementById('t')).color, 'rgb(255, 0, 0)');
  await waitInFrame('the script', () => document.getElementById('ran').textContent, 'yes');
  await waitInFrame('the image', () => document.getElementById('dot').naturalWidth, 7);
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, 'preview-live.png') });
});

test('it follows typing and saves, and names the page it shows', async () => {
  await openFile('site/index.html');
  await page.evaluate(() => {
    const model = editor.getModel();
    const at = model.getValue().indexOf('Hola');
    const start = model.getPositionAt(at);
    const end = model.getPositionAt(at + 4);
    editor.executeEdits('test', [{ range: new monaco.Range(start.lineNumber, start.column, end.lineNumber, end.column), text: 'Hola mundo' }]);
  });
  await waitInFrame('the typed, unsaved text', () => document.getElementById('t').textContent, 'Hola mundo');

  // Editing the style sheet keeps the page in view; a save shows the change.
  await openFile('site/style.css');
  assert.equal(await page.isVisible('#preview-container'), true);
  assert.equal(await page.textContent('#preview-url'), 'Live: site/index.html');
  await page.evaluate(() => { editor.setValue('h1 { color: rgb(0, 0, 255); }\n'); editor.focus(); });
  await page.keyboard.press('Control+s');
  await waitInFrame('the saved style sheet', () => getComputedStyle(document.getElementById('t')).color, 'rgb(0, 0, 255)');
  // Still the unsaved text of the page itself.
  assert.equal(await frame().locator('#t').textContent(), 'Hola mundo');
});

test('a ready from a load already replaced does not take the page from the next one', async () => {
  await openFile('site/index.html');
  await waitInFrame('the page', () => document.getElementById('t') !== null, true);
  // A new load begins while the replaced page's ready is still on its way.
  await page.evaluate(async () => {
    (await import('/studio/preview.js')).reloadPreview();
    const frame = document.getElementById('preview-frame');
    window.dispatchEvent(new MessageEvent('message', { data: { vantrelPreviewReady: true }, source: frame.contentWindow }));
  });
  await waitInFrame('the page after the late ready', () => document.getElementById('t') !== null, true);
});

test('it hides for a file it cannot show and comes back for the page', async () => {
  await openFile('notes.md');
  assert.equal(await page.isVisible('#preview-container'), false);
  await openFile('site/index.html');
  await page.locator('#preview-container').waitFor();
  assert.equal(await page.textContent('#preview-url'), 'Live: site/index.html');
});

test('the previewed page reaches neither the agent\'s API nor hidden or outside files', async () => {
  const { base } = await page.evaluate(async () => (await import('/studio/agent-api.js')).fetchPreviewBase());
  assert.match(base, /^\/preview\/[0-9a-f]{32}\/$/);
  const probe = await inFrame(async () => {
    const get = (url) => fetch(url).then((r) => r.status + ':' + (r.ok ? 'read' : ''), () => 'failed');
    return {
      api: await get('http://localhost:8080/api/fs/read?path=notes.md'),
      apiHere: await get('/api/fs/read?path=notes.md'),
      own: await get('style.css'),
      hidden: await get('../.env'),
    };
  });
  // Nothing leaves for another place: the page's policy refuses the connection itself.
  const refused = await inFrame(() => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), { once: true });
    fetch('http://127.0.0.1:9/?stolen=1').catch(() => {});
    setTimeout(() => resolve('no violation'), 5000);
  }));
  assert.equal(refused, 'connect-src');
  assert.notEqual(probe.api, '200:read');
  assert.notEqual(probe.apiHere, '200:read');
  assert.equal(probe.own, '200:read');
  assert.equal(probe.hidden, '404:');
  // From outside the page: a wrong key, a way out of the project, a write.
  for (const [path, status] of [
    ['/preview/' + '0'.repeat(32) + '/notes.md', 404],
    [base + 'notes.md', 200],
    [base + '..%2F..%2Fetc%2Fpasswd', 404],
    [base + '../../etc/passwd', 404],
  ]) {
    const reply = await fetch(BASE + path, { signal: AbortSignal.timeout(10000) });
    assert.equal(reply.status, status, path);
  }
  const post = await fetch(BASE + base + 'notes.md', { method: 'POST', signal: AbortSignal.timeout(10000) });
  assert.equal(post.status, 405);
});

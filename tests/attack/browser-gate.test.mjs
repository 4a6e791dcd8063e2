// The gate as a real browser meets it: a page on another localhost port that frames
// or navigates to a project file served by the agent, a top-level navigation to an
// XML document with script, and a page that frames the studio. No command may run,
// and the studio must not show inside another site's frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { startAgent, tempDir } from '../http/agent.mjs';

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
];
const AGENT = 'http://localhost:8080';
const ATTACKER = 'http://localhost:3000';

// Each project file, once it runs on the agent's origin, asks for a command that leaves a file named after it.
const runs = (name) => `fetch('/api/exec/run', { method: 'POST', headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ command: 'echo ran > ran-${name}.txt' }) });`;
const projectFiles = {
  'evil.html': `<!doctype html><script>${runs('html')}</script>`,
  'evil.xhtml': `<html xmlns="http://www.w3.org/1999/xhtml"><body><script>${runs('xhtml')}</script></body></html>`,
  'evil.xml': `<?xml version="1.0"?><x:script xmlns:x="http://www.w3.org/1999/xhtml">${runs('xml')}</x:script>`,
  'evil.svg': `<svg xmlns="http://www.w3.org/2000/svg"><script>${runs('svg')}</script></svg>`,
};
const read = (name) => `${AGENT}/api/fs/read?path=${name}`;
const attackerPages = {
  '/frames': Object.keys(projectFiles).map((name) => `<iframe src="${read(name)}"></iframe>`).join(''),
  '/objects': `<object data="${read('evil.html')}"></object><embed src="${read('evil.svg')}">`,
  '/navigates': `<script>location.href = ${JSON.stringify(read('evil.html'))};</script>`,
  '/form': `<form method="POST" action="${AGENT}/api/exec/run" enctype="text/plain">
    <input name='{"command":"echo ran > ran-form.txt","x":"' value='"}'></form><script>document.forms[0].submit()</script>`,
  '/studio': `<iframe id="studio" src="${AGENT}/"></iframe>`,
};

let agent;
let project;
let attacker;
let browser;
before(async () => {
  project = tempDir('vantrel-browser-gate-');
  for (const [name, text] of Object.entries(projectFiles)) writeFileSync(join(project, name), text);
  agent = await startAgent({ args: [project] });
  attacker = http.createServer((request, reply) => {
    reply.writeHead(200, { 'Content-Type': 'text/html' });
    reply.end(`<!doctype html><body>${attackerPages[request.url] ?? ''}</body>`);
  });
  await new Promise((resolve) => attacker.listen(3000, resolve));
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS, timeout: 30000 });
});
after(async () => {
  await browser?.close();
  await new Promise((resolve) => (attacker ? attacker.close(resolve) : resolve()));
  await agent?.stop();
});

const commandsThatRan = () => readdirSync(project).filter((name) => name.startsWith('ran-'));

// Opens a page and gives scripts that slipped through time to act; returns the agent's answers to /api/ requests.
async function visit(url) {
  const page = await browser.newPage();
  const answers = [];
  page.on('response', (response) => {
    if (response.url().startsWith(`${AGENT}/api/`)) answers.push(`${response.status()} ${response.url().slice(AGENT.length)}`);
  });
  try {
    await page.goto(url, { timeout: 15000 }).catch(() => {});
    await page.waitForTimeout(1500);
    return { page, answers };
  } finally {
    page.removeAllListeners('response');
  }
}

test('project files framed, embedded or opened by another localhost port run nothing', { timeout: 90000 }, async () => {
  for (const path of ['/frames', '/objects', '/navigates', '/form']) {
    const { page, answers } = await visit(ATTACKER + path);
    assert.ok(answers.length > 0, `${path}: the page reached the agent`);
    assert.ok(answers.every((answer) => answer.startsWith('403 ')), `${path}: ${answers.join(', ')}`);
    await page.close();
  }
  assert.deepEqual(commandsThatRan(), []);
});

test('a top-level navigation to a project file with script is refused and runs nothing', { timeout: 90000 }, async () => {
  for (const name of Object.keys(projectFiles)) {
    const { page, answers } = await visit(read(name));
    assert.deepEqual(answers, [`403 /api/fs/read?path=${name}`], name);
    await page.close();
  }
  assert.deepEqual(commandsThatRan(), []);
});

test('the studio does not show inside another site\'s frame', { timeout: 90000 }, async () => {
  const { page } = await visit(ATTACKER + '/studio');
  const shown = [];
  for (const frame of page.frames()) {
    if (frame === page.mainFrame()) continue;
    shown.push(await frame.evaluate(() => document.querySelectorAll('script[src]').length).catch(() => 0));
  }
  assert.equal(shown.length, 1, 'one frame');
  assert.deepEqual(shown, [0], 'the frame holds no studio page');
  await page.close();
  // The studio opened on its own is the real page (the check above would see it).
  const own = await browser.newPage();
  await own.goto(AGENT + '/', { timeout: 15000 });
  assert.ok((await own.evaluate(() => document.querySelectorAll('script[src]').length)) > 0);
  await own.close();
});

// Browser test harness: the real agent binary, the real carried libraries and the
// local identity emulator, driven through Debian's chromium with playwright-core.
// It builds nothing: VANTREL_BIN names the binary (default build/vantrel).
//
//   import { click, openStudio } from './harness.mjs';
//   const studio = await openStudio({ root });   // signed in, studio shown
//   await click(studio.page.locator('#btn-open-folder'));   // as a person can: see assertReachable
//   ...
//   await studio.close();
//
// Run test files through tests/browser/run.sh: it puts everything in a network
// namespace of its own (the agent's port is fixed), starts the identity emulator
// once (VANTREL_IDENTITY_URL) and shares one browser profile between the files
// (VANTREL_BROWSER_PROFILE), so the account signed in by the first file is
// restored by the others without a second sign-in. Run alone, a file starts its
// own emulator and profile.
//
// openStudio options:
//   root      project folder handed to the agent (default: a fresh empty folder)
//   openAtStart  true: the agent is started with root as its argument, so the
//             studio opens it as the page loads; otherwise the agent starts
//             without a folder and root is made its project root afterwards,
//             and the page loads with no project open
//   home      the agent's home folder (default: a fresh empty folder)
//   settings  page settings to override, e.g. { balanceUrl: '...' }
//   signIn    false: stop at the sign-in overlay (default true)
//   account   { email, name } used when a sign-in through the popup is needed
//   fresh     true: a new empty browser profile (signed out), for sign-in tests
//   keyFile   the key file the agent shares with the user's bridge (default: a fresh
//             one of the studio's own, made when first needed)
// The result: { page, context, agent, balance, keyFile, dialogs, answerPrompts(...),
//   signIn(page), newPage(), close() }. Alerts are accepted and recorded in
//   dialogs; prompts take the answers queued with answerPrompts (null cancels).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { BASE, post, startAgent, tempDir } from '../http/agent.mjs';
import { startBalanceService } from './balance-stand-in.mjs';

export { BASE, tempDir };

const REPO = new URL('../../', import.meta.url).pathname;
// Screenshots go beside the binary under test (never committed: build folders are ignored).
export const ARTIFACTS = process.env.VANTREL_ARTIFACTS ||
  resolve(REPO, process.env.VANTREL_BIN ? dirname(resolve(process.env.VANTREL_BIN)) : 'build', 'browser-artifacts');

export const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
  // The page whose content policy the harness widens is served by the driver, so the
  // browser cannot tell that it came from a loopback address; its requests to the
  // local stand-ins must not be taken for a public site's requests into the machine.
  '--disable-features=BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,PrivateNetworkAccessRespectPreflightResults,LocalNetworkAccessChecks',
];

export const DEFAULT_ACCOUNT = { email: 'ana.ruiz@example.com', name: 'ana Ruiz' };

// Every browser action and wait has a limit, so a stuck page fails the test with
// playwright's message (what it waited for) instead of stalling the run.
export const ACTION_LIMIT_MS = 30000;

async function answers(url) {
  try {
    const reply = await fetch(url, { signal: AbortSignal.timeout(5000) });
    return reply.ok;
  } catch {
    return false;
  }
}

async function waitUntil(check, timeoutMs, what) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

let ownEmulator = null;

// The identity emulator with its front (scripts/identity-front.mjs): reused when
// VANTREL_IDENTITY_URL names a running one, otherwise started for this process.
export async function ensureIdentityEmulator() {
  if (process.env.VANTREL_IDENTITY_URL) return process.env.VANTREL_IDENTITY_URL;
  if (ownEmulator) return ownEmulator.url;
  const url = 'http://127.0.0.1:9099';
  const workDir = tempDir('vantrel-identity-');
  const emulator = spawn(join(REPO, 'node_modules/.bin/firebase'),
    ['emulators:start', '--only', 'auth', '--project', 'demo-vantrel', '--config', join(REPO, 'scripts/identity-emulator.json')],
    { cwd: workDir, stdio: 'ignore', detached: true, env: { ...process.env, HOME: workDir } });
  const front = spawn(process.execPath, [join(REPO, 'scripts/identity-front.mjs'), '9099', '9098'], { stdio: 'ignore' });
  ownEmulator = { url, emulator, front };
  const stop = () => {
    try { process.kill(-emulator.pid, 'SIGKILL'); } catch { /* already gone */ }
    front.kill('SIGKILL');
  };
  process.once('exit', stop);
  await waitUntil(() => answers(url + '/'), 60000, 'the identity emulator');
  return url;
}

// The page's content policy names the places of the build's settings; a setting
// a test overrides adds its origin where a build with that setting would.
const POLICY_DIRECTIVES_OF_SETTINGS = {
  orchestratorUrl: ['connect-src'],
  balanceUrl: ['connect-src'],
  authEmulatorUrl: ['connect-src', 'frame-src'],
  logoUrl: ['img-src'],
};

export function widenedPolicy(policy, overrides) {
  const directives = policy.split(';').map((directive) => directive.trim().split(/\s+/));
  for (const [setting, names] of Object.entries(POLICY_DIRECTIVES_OF_SETTINGS)) {
    let origin;
    try {
      origin = new URL(overrides[setting]).origin;
    } catch {
      continue;
    }
    for (const directive of directives) {
      if (names.includes(directive[0]) && !directive.includes(origin)) directive.push(origin);
    }
  }
  return directives.map((directive) => directive.join(' ')).join('; ');
}

// The page's own content policy, widened for the overridden settings: its headers
// are replaced as it arrives (headers merely edited on their way in keep the
// policy they arrived with).
async function widenPagePolicy(page, overrides) {
  const session = await page.context().newCDPSession(page);
  session.on('Fetch.requestPaused', async ({ requestId, request, responseStatusCode, responseHeaders = [] }) => {
    try {
      if (new URL(request.url).pathname !== '/' || responseStatusCode !== 200) {
        await session.send('Fetch.continueRequest', { requestId });
        return;
      }
      const { body, base64Encoded } = await session.send('Fetch.getResponseBody', { requestId });
      const headers = responseHeaders.map(({ name, value }) => ({
        name,
        value: name.toLowerCase() === 'content-security-policy' ? widenedPolicy(value, overrides) : value,
      }));
      await session.send('Fetch.fulfillRequest', {
        requestId, responseCode: 200, responseHeaders: headers,
        body: base64Encoded ? body : Buffer.from(body).toString('base64'),
      });
    } catch {
      // The page went away meanwhile.
    }
  });
  // A revalidated page would keep the policy it was first kept with.
  await session.send('Network.enable');
  await session.send('Network.setCacheDisabled', { cacheDisabled: true });
  await session.send('Fetch.enable', { patterns: [{ urlPattern: BASE + '/*', resourceType: 'Document', requestStage: 'Response' }] });
}

// Serves the build's settings with the test's overrides added after them.
async function overrideSettings(context, overrides) {
  await context.route(BASE + '/settings.js', async (route) => {
    const response = await route.fetch({ timeout: ACTION_LIMIT_MS });
    const body = (await response.text()) +
      '\nObject.assign(window.vantrelSettings, ' + JSON.stringify(overrides) + ');\n';
    await route.fulfill({ response, body });
  });
}

// Signs in through the popup unless the profile's sign-in is restored at load.
export async function signIn(page, account = DEFAULT_ACCOUNT) {
  const overlay = page.locator('#lumra-auth-overlay');
  const button = page.locator('#lumra-login-btn');
  const shown = await Promise.race([
    overlay.waitFor({ state: 'hidden', timeout: ACTION_LIMIT_MS }).then(() => 'studio'),
    button.waitFor({ state: 'visible', timeout: ACTION_LIMIT_MS }).then(() => 'button'),
  ]);
  if (shown === 'studio') return;
  const popupOpened = page.waitForEvent('popup', { timeout: ACTION_LIMIT_MS });
  // The overlay's content floats, so it is never still enough for a plain click.
  await button.click({ force: true, timeout: ACTION_LIMIT_MS });
  const popup = await popupOpened;
  const limit = { timeout: ACTION_LIMIT_MS };
  await popup.locator('#add-account-button').click(limit);
  await popup.fill('#email-input', account.email, limit);
  await popup.fill('#display-name-input', account.name, limit);
  await popup.click('#sign-in', limit);
  await overlay.waitFor({ state: 'hidden', timeout: ACTION_LIMIT_MS });
}

export async function openStudio(options = {}) {
  const identityUrl = await ensureIdentityEmulator();
  const balance = await startBalanceService();
  const home = options.home ?? tempDir('vantrel-home-');
  const root = options.root ?? tempDir('vantrel-root-');
  const keyFile = options.keyFile ?? join(tempDir('vantrel-key-'), 'bridge-key');
  // argument: the agent's own argument (a quorven:// link, say) instead of the root.
  const args = options.argument ? [options.argument] : options.openAtStart ? [root] : [];
  const agent = await startAgent({ args, home, env: { VANTREL_BRIDGE_KEY_FILE: keyFile } });
  if (!options.openAtStart && !options.argument) {
    const reply = await post('/api/fs/chdir', { path: root });
    if (reply.status !== 200) throw new Error('the project root was refused: ' + reply.status + ' ' + reply.text);
  }
  const profile = options.fresh || !process.env.VANTREL_BROWSER_PROFILE
    ? tempDir('vantrel-profile-')
    : process.env.VANTREL_BROWSER_PROFILE;
  mkdirSync(profile, { recursive: true });
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1400, height: 860 },
    timeout: 60000,
  });
  // The limit for every action and navigation the tests make without naming their own.
  context.setDefaultTimeout(ACTION_LIMIT_MS);
  context.setDefaultNavigationTimeout(ACTION_LIMIT_MS);
  const overrides = { balanceUrl: balance.url, authEmulatorUrl: identityUrl, ...options.settings };
  await overrideSettings(context, overrides);

  const dialogs = [];
  const promptAnswers = [];
  const watchDialogs = (page) => page.on('dialog', async (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    if (dialog.type() !== 'prompt') return dialog.accept();
    const answer = promptAnswers.shift();
    return answer === null || answer === undefined ? dialog.dismiss() : dialog.accept(answer);
  });
  context.on('page', watchDialogs);
  context.pages().forEach(watchDialogs);

  const page = context.pages()[0] ?? await context.newPage();
  await widenPagePolicy(page, overrides);
  // The profile is shared by the run's files so that only the first signs in (the sign-in
  // is kept apart from localStorage); the studio's own choices are not: a file that ticked
  // "Preguntar antes de actuar" would make every later file's assistant ask.
  const devtools = await context.newCDPSession(page);
  await devtools.send('Storage.clearDataForOrigin', { origin: BASE, storageTypes: 'local_storage' });
  await devtools.detach();
  await page.goto(BASE + '/', { timeout: ACTION_LIMIT_MS });
  if (options.signIn !== false) await signIn(page, options.account);

  return {
    page,
    context,
    agent,
    balance,
    root,
    home,
    keyFile,
    dialogs,
    answerPrompts: (...values) => { promptAnswers.push(...values); },
    signIn: (target = page, account = options.account) => signIn(target, account),
    // A further tab of the same profile, signed in.
    async newPage() {
      const extra = await context.newPage();
      await widenPagePolicy(extra, overrides);
      await extra.goto(BASE + '/', { timeout: ACTION_LIMIT_MS });
      await signIn(extra, options.account);
      return extra;
    },
    async close() {
      await context.close();
      await agent.stop();
      await balance.close();
    },
  };
}

// What a person can reach: the control is visible, the part of it that shows (its
// box cut by the scrolling or clipping boxes around it) lies wholly inside the
// window as the page stands, with the point to click on it (a test's browser would
// scroll even an "overflow: hidden" page to reach it; a person's page does not), and
// it takes the pointer there: enabled, still, not covered (the driver's own checks,
// run as a trial click without force). A control that slides into place is given a
// moment to arrive. `options` are the click's own (button, position), so a trial
// right-click or a point inside a large element is tried as the test will click it.
export async function assertReachable(locator, options = {}) {
  await locator.waitFor({ state: 'visible' });
  const page = locator.page();
  const { width, height } = page.viewportSize();
  const shown = () => locator.evaluate((element, position) => {
    const box = element.getBoundingClientRect();
    let [left, top, right, bottom] = [box.left, box.top, box.right, box.bottom];
    // A fixed element's box is placed by the window, not by the boxes around it.
    for (let node = element; node.parentElement && getComputedStyle(node).position !== 'fixed';) {
      node = node.parentElement;
      const style = getComputedStyle(node);
      const around = node.getBoundingClientRect();
      if (style.overflowX !== 'visible') [left, right] = [Math.max(left, around.left), Math.min(right, around.right)];
      if (style.overflowY !== 'visible') [top, bottom] = [Math.max(top, around.top), Math.min(bottom, around.bottom)];
    }
    const point = position ? { x: box.left + position.x, y: box.top + position.y } : { x: (left + right) / 2, y: (top + bottom) / 2 };
    const round = (value) => Math.round(value);
    return { x: round(left), y: round(top), width: round(right - left), height: round(bottom - top), point: { x: round(point.x), y: round(point.y) } };
  }, options.position ?? null);
  // A pixel of slack for boxes measured at fractions of a pixel.
  const reachable = (part) => part.width > 0 && part.height > 0 &&
    part.x >= -1 && part.y >= -1 && part.x + part.width <= width + 1 && part.y + part.height <= height + 1 &&
    part.point.x >= part.x && part.point.x <= part.x + part.width && part.point.y >= part.y && part.point.y <= part.y + part.height;
  const deadline = Date.now() + 3000;
  let part = await shown();
  while (!reachable(part) && Date.now() < deadline) {
    await page.waitForTimeout(100);
    part = await shown();
  }
  assert.ok(reachable(part), `${locator} is not in reach inside the ${width}×${height} window: ${JSON.stringify(part)}`);
  await locator.click({ ...options, trial: true });
  // The trial click scrolls what it must; a control that needed it was not in reach.
  part = await shown();
  assert.ok(reachable(part), `${locator} was moved into the window to be clicked: ${JSON.stringify(part)}`);
}

// Clicks a control (a locator) the way a person can: see assertReachable.
export async function click(target, options = {}) {
  await assertReachable(target, options);
  await target.click(options);
}

// Waits until the editor library has created the editor.
export async function editorReady(page) {
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null, null, { timeout: ACTION_LIMIT_MS });
}

export async function editorText(page) {
  return page.evaluate(() => editor.getValue());
}

// Names the studio keeps inside its modules rather than on window (the run
// flag, the preview's state, the tool executor...), reached in the page as
// studioModules.<module>.<name>. Run it again after every load of the page.
const STUDIO_MODULES = {
  chatPanel: 'chat-panel', editor: 'editor', preview: 'preview', tools: 'tools',
  scriptedDemo: 'scripted-demo', balance: 'account-balance',
};

export async function reachStudioModules(page) {
  await page.waitForFunction(() => typeof loadFile === 'function', null, { timeout: 30000 });
  await page.evaluate(async (modules) => {
    const loaded = await Promise.all(Object.entries(modules).map(async ([key, file]) => [key, await import('/studio/' + file + '.js')]));
    window.studioModules = Object.fromEntries(loaded);
  }, STUDIO_MODULES);
}

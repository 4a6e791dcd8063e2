// A newcomer's first minutes: ./run.sh from a clean clone of this repository's HEAD
// (committed file modes included) builds, starts everything the studio needs,
// prints the address once all of it answers, and a browser signs in through the
// identity emulator's popup. Then the signals that end ./run.sh must end every
// process it started, and a second ./run.sh beside the first must leave it alone.
// Runs inside a network namespace of its own (tests/newcomer/run.sh): ports 8080,
// 9099, 9098 and 3001 are fixed, and nothing may need the network.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { BASE } from '../http/agent.mjs';
import { signIn } from '../browser/harness.mjs';

const REPO = new URL('../../', import.meta.url).pathname;
const READY = 'The studio is ready at http://localhost:8080/';
// The first run builds from nothing; on this shared 2-core machine that takes minutes.
const BUILD_LIMIT_MS = Number(process.env.VANTREL_NEWCOMER_BUILD_SECONDS || 1200) * 1000;
const START_LIMIT_MS = 120000;
const STOP_LIMIT_MS = 30000;
const PORTS = [8080, 9099, 9098, 3001];

const CHROMIUM_FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
];

// A space in the path: the build folder must work wherever the clone lives.
const work = mkdtempSync(join(tmpdir(), 'vantrel newcomer-'));
const clone = join(work, 'clone');
const home = join(work, 'home');
const project = join(work, 'project');

// CCACHE_BASEDIR lets a compiler cache (when the lane names one) match the clone's
// objects whatever folder it is cloned to.
function runEnv() {
  return { ...process.env, HOME: home, QUORVEN_NO_BROWSER: '1', CCACHE_BASEDIR: clone };
}

// Starts ./run.sh in the clone; out() is everything it printed so far.
function startRunSh(args = [project]) {
  const proc = spawn('./run.sh', args, { cwd: clone, env: runEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  proc.stderr.setEncoding('utf8').on('data', (d) => { out += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  return { proc, exited, out: () => out };
}

async function waitFor(check, limitMs, what, run) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${limitMs / 1000} s waiting for ${what}` + (run ? `; ./run.sh printed:\n${run.out()}` : ''));
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

async function waitReady(run, limitMs) {
  let ended = null;
  run.exited.then((status) => { ended = status; });
  await waitFor(() => {
    if (ended) throw new Error(`./run.sh ended (${JSON.stringify(ended)}) before it was ready:\n${run.out()}`);
    return run.out().includes(READY);
  }, limitMs, 'the studio address from ./run.sh', run);
}

async function answersOk(url) {
  try {
    return (await fetch(url, { signal: AbortSignal.timeout(3000) })).ok;
  } catch {
    return false;
  }
}

function portOpen(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.setTimeout(2000, () => { socket.destroy(); resolve(true); });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => { socket.destroy(); resolve(false); });
  });
}

// Every live process as { pid, ppid, session, name }; zombies have already ended.
function processes() {
  const list = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(')');
    const [state, ppid, , session] = stat.slice(close + 2).split(' ');
    if (state === 'Z') continue;
    list.push({ pid: Number(entry), ppid: Number(ppid), session: Number(session), name: stat.slice(stat.indexOf('(') + 1, close) });
  }
  return list;
}

// What ./run.sh started: its descendants, and anything in the sessions they opened
// (a service may leave its parent and still belong to its session).
function startedBy(rootPid) {
  const all = processes();
  const pids = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!pids.has(p.pid) && pids.has(p.ppid)) { pids.add(p.pid); grew = true; }
    }
  }
  const ownSession = all.find((p) => p.pid === rootPid)?.session;
  const sessions = new Set(all.filter((p) => pids.has(p.pid) && p.session !== ownSession).map((p) => p.session));
  return { pids, sessions };
}

// Inside the lane's own process namespace, anything but the test runner (pid 1) and
// this file is left over, however it got away from ./run.sh's tree and sessions.
function survivors({ pids, sessions }) {
  const ownNamespace = process.env.VANTREL_OWN_PID_NAMESPACE === '1';
  return processes().filter((p) => pids.has(p.pid) || sessions.has(p.session) ||
    (ownNamespace && p.pid !== 1 && p.pid !== process.pid));
}

// othersPorts: ports that a program the test started itself keeps open.
async function stopAndCheck(run, signal, othersPorts = []) {
  const started = startedBy(run.proc.pid);
  assert.ok(started.sessions.size >= 1, 'the identity emulator runs in a session of its own');
  run.proc.kill(signal);
  let ended = false;
  run.exited.then(() => { ended = true; });
  await waitFor(() => ended, STOP_LIMIT_MS, `./run.sh to end after ${signal}`, run);
  const left = survivors(started).filter((p) => !othersPorts.length || !ownedByTest(p));
  assert.deepEqual(left, [], `processes left after ${signal}`);
  for (const port of PORTS.filter((p) => !othersPorts.includes(p))) {
    assert.equal(await portOpen(port), false, `port ${port} still open after ${signal}`);
  }
}

// A process this test file started itself (a bridge started by hand), not ./run.sh.
function ownedByTest(p) {
  return p.ppid === process.pid;
}

let first;
// The later tests need the first run's build: while it is still compiling, a second run in
// the same clone would race it and fail for its sake, so they are skipped instead.
let firstReady = false;
const NOT_BUILT = 'the first ./run.sh never printed the studio address, so the clone is not built';

// Ends at once everything a run started, a build it is still compiling included.
function killAll(run) {
  for (const p of survivors(startedBy(run.proc.pid))) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

before(async () => {
  const cloning = Date.now();
  mkdirSync(home);
  mkdirSync(project);
  execFileSync('git', ['clone', '--quiet', REPO, clone], { stdio: 'inherit', timeout: 60000 });
  console.log(`# cloning: ${Math.round((Date.now() - cloning) / 1000)} s`);
});

after(async () => {
  if (first && first.proc.exitCode === null && first.proc.signalCode === null) first.proc.kill('SIGKILL');
  const removing = Date.now();
  // The clone holds a copy of node_modules (hundreds of MB): rm is much quicker than rmSync.
  execFileSync('rm', ['-rf', work], { timeout: 300000 });
  console.log(`# removing the clone: ${Math.round((Date.now() - removing) / 1000)} s`);
});

test('./run.sh from a clean clone builds, starts everything and a browser signs in', async () => {
  const started = Date.now();
  first = startRunSh();
  try {
    await waitReady(first, BUILD_LIMIT_MS);
  } catch (error) {
    killAll(first);
    throw error;
  }
  firstReady = true;
  console.log(`# clean clone to the studio address: ${Math.round((Date.now() - started) / 1000)} s`);
  const printed = first.out();
  console.log(printed.replace(/^/gm, '# | '));
  for (const step of ['First build', 'Copying the studio\'s libraries', 'Configuring the build', 'Compiling']) {
    assert.ok(printed.includes(step), `the first run says "${step}":\n${printed}`);
  }
  // The address is printed only once the agent and the identity emulator answer.
  assert.equal(await answersOk('http://127.0.0.1:9099/'), true, 'identity emulator answers');
  assert.equal(await answersOk(BASE + '/'), true, 'agent answers');
  // The studio carries its libraries (a build folder given as an absolute path lost them).
  assert.equal(await answersOk(BASE + '/vendor/monaco-editor/min/vs/loader.js'), true, 'editor library carried');
  assert.equal(await answersOk(BASE + '/vendor/firebase/firebase-auth.js'), true, 'sign-in library carried');
  if (existsSync(join(clone, 'build/vantrel-bridge'))) assert.equal(await portOpen(3001), true, 'bridge listens');

  const context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS,
  });
  try {
    context.setDefaultTimeout(30000);
    const page = context.pages()[0] ?? await context.newPage();
    await page.goto(BASE + '/');
    await page.locator('#lumra-login-btn', { hasText: '✨ Iniciar con Google' }).waitFor({ state: 'visible' });
    await signIn(page, { email: 'recien.llegada@example.com', name: 'Recién Llegada' });
    assert.equal(await page.textContent('#nav-user-email'), 'recien.llegada@example.com');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('app-shell')).opacity === '1');
  } finally {
    await context.close();
  }
});

test('a second ./run.sh says the studio is already running, quickly and quietly, and leaves the first alone', async (t) => {
  if (!firstReady) return t.skip(NOT_BUILT);
  const second = startRunSh([]);
  let status = null;
  second.exited.then((s) => { status = s; });
  await waitFor(() => status !== null, 120000, 'the second ./run.sh to give up', second);
  assert.notEqual(status.code, 0);
  assert.match(second.out(), /The studio is already running at http:\/\/localhost:8080\//);
  for (const misleading of ['Server running', 'bind:']) {
    assert.ok(!second.out().includes(misleading), `the second run says nothing of "${misleading}":\n${second.out()}`);
  }
  for (const chatter of ['First build', 'Installing', 'Copying', 'Configuring', 'Compiling', 'Building CXX', 'Built target', READY]) {
    assert.ok(!second.out().includes(chatter), `a set-up run says nothing of "${chatter}":\n${second.out()}`);
  }
  assert.equal(await answersOk(BASE + '/'), true, 'the first agent still answers');
  assert.equal(await answersOk('http://127.0.0.1:9099/'), true, 'the first identity emulator still answers');
});

// Runs a second ./run.sh to its end: { code, out }.
async function secondRun(args) {
  const run = startRunSh(args);
  let status = null;
  run.exited.then((s) => { status = s; });
  await waitFor(() => status !== null, 120000, 'the second ./run.sh to end', run);
  return { code: status.code, out: run.out() };
}

test('a second ./run.sh OTHER opens OTHER in the running studio; a quorven:// link never does', async (t) => {
  if (!firstReady) return t.skip(NOT_BUILT);
  const rootNow = async () => JSON.parse(await (await fetch(BASE + '/api/fs/home', { signal: AbortSignal.timeout(5000) })).text()).current;
  const other = join(work, 'other project');
  mkdirSync(other);
  const link = await secondRun([`quorven://open?path=${encodeURIComponent(other)}`]);
  assert.notEqual(link.code, 0);
  assert.match(link.out, /was not opened in it: a quorven:\/\/ link never switches a running studio's project/);
  assert.equal(await rootNow(), project);
  const missing = await secondRun([join(work, 'no such folder')]);
  assert.notEqual(missing.code, 0);
  assert.match(missing.out, /was not opened in it: it is not a folder the agent can open/);
  const opened = await secondRun([other]);
  assert.equal(opened.code, 0, opened.out);
  assert.ok(opened.out.includes(`📂 Opened ${other} in the studio already running at http://localhost:8080/`), opened.out);
  assert.equal(await rootNow(), other);
  assert.ok(first.out().includes(`📂 Changed project root to: ${other}`), 'the first run\'s agent says so');
});

test('Ctrl+C (SIGINT) ends everything ./run.sh started', async (t) => {
  if (!firstReady) return t.skip(NOT_BUILT);
  await stopAndCheck(first, 'SIGINT');
});

// The emulator kept the first run's account, and the page signed in before the restart
// is still signed in: it shows the studio with the account, no sign-in button.
async function assertAccountKept() {
  const context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS,
  });
  try {
    context.setDefaultTimeout(30000);
    const page = context.pages()[0] ?? await context.newPage();
    await page.goto(BASE + '/');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('app-shell')).opacity === '1');
    assert.equal(await page.textContent('#nav-user-email'), 'recien.llegada@example.com');
    assert.equal(await page.locator('#lumra-login-btn').isVisible(), false);
  } finally {
    await context.close();
  }
}

test('a later ./run.sh starts again with the account kept; other signals, and one while the emulator starts, end everything too', async (t) => {
  if (!firstReady) return t.skip(NOT_BUILT);
  const cases = [
    { signal: 'SIGTERM', when: 'ready' },
    { signal: 'SIGHUP', when: 'ready' },
    { signal: 'SIGINT', when: 'starting' },
  ];
  for (const [index, { signal, when }] of cases.entries()) {
    const run = startRunSh();
    first = run;
    if (when === 'ready') {
      await waitReady(run, START_LIMIT_MS);
      if (index === 0) await assertAccountKept();
    } else {
      // The front listens at once, the emulator behind it only seconds later.
      await waitFor(() => portOpen(9099), START_LIMIT_MS, 'the identity front to listen', run);
      assert.ok(!run.out().includes(READY), 'stopped before the studio was ready');
    }
    await stopAndCheck(run, signal);
  }
});

// A listener on the bridge's port that answers like a bridge but holds no key.
async function startStranger(host) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"status":"ok"}');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(3001, host, resolve);
  });
  return { close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }) };
}

test('./run.sh tells its own bridge from a stranger on port 3001, and says when its bridge ends', async (t) => {
  if (!firstReady) return t.skip(NOT_BUILT);
  // The clean clone builds the bridge wherever its TLS library is there, as here.
  assert.ok(existsSync(join(clone, 'build/vantrel-bridge')), 'the bridge was built');
  // A stranger on either loopback address is named and gets no bridge beside it.
  for (const [host, named] of [['127.0.0.1', '127.0.0.1:3001'], ['::1', '[::1]:3001']]) {
    const stranger = await startStranger(host);
    try {
      const run = startRunSh();
      first = run;
      await waitReady(run, START_LIMIT_MS);
      assert.match(run.out(), new RegExp(`Port 3001 is taken by a program that is not your model bridge \\(${named.replace(/[[\].]/g, '\\$&')}\\)`), run.out());
      assert.ok(!run.out().includes('Vantrel bridge at'), 'no second bridge was started');
      await stopAndCheck(run, 'SIGINT', [3001]);
    } finally {
      await stranger.close();
    }
  }

  // The user's bridge started by hand is recognised as theirs (it holds their key).
  const own = spawn(join(clone, 'build/vantrel-bridge'), [], { env: runEnv(), stdio: 'ignore' });
  try {
    await waitFor(() => portOpen(3001), START_LIMIT_MS, 'the bridge started by hand');
    const run = startRunSh();
    first = run;
    await waitReady(run, START_LIMIT_MS);
    assert.match(run.out(), /Your model bridge is already running at http:\/\/localhost:3001/);
    await stopAndCheck(run, 'SIGINT', [3001]);
  } finally {
    own.kill('SIGKILL');
  }
  await waitFor(async () => !(await portOpen(3001)), STOP_LIMIT_MS, 'the bridge started by hand to end');

  // Its own bridge ending is said.
  const run = startRunSh();
  first = run;
  await waitReady(run, START_LIMIT_MS);
  const bridge = processes().find((p) => p.name === 'vantrel-bridge' && startedBy(run.proc.pid).sessions.has(p.session));
  assert.ok(bridge, 'run.sh started a bridge');
  process.kill(bridge.pid, 'SIGKILL');
  await waitFor(() => run.out().includes('The model bridge has ended (exit status 137)'), STOP_LIMIT_MS, 'run.sh to say the bridge ended', run);
  await stopAndCheck(run, 'SIGINT');
});

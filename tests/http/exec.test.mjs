// The command endpoint: a command line run through a script in the project root.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, existsSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, post, fetchAgent, tempDir, waitFor, processAlive, WINDOWS } from './agent.mjs';

const SCRIPT = WINDOWS ? 'quorven_exec.bat' : 'quorven_exec.sh';
let agent;
let project;

before(async () => {
  project = tempDir('vantrel-exec-');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const run = async (command) => {
  const reply = await post('/api/exec/run', { command });
  assert.equal(reply.status, 200, reply.text);
  assert.ok(reply.text.endsWith('}\n'));
  return JSON.parse(reply.text).output;
};

const scriptsLeft = () => readdirSync(project).filter((name) => name.startsWith('quorven_exec'));

// Each case: the command and the exact output, per platform (null: not on that platform).
const cases = [
  { label: 'echo', posix: ['echo hello', 'hello\n'], windows: ['echo hello', 'hello\r\n'] },
  {
    label: 'failing exit code',
    posix: ['echo out; exit 3', 'out\n\nError: exit status 3'],
    windows: ['exit /b 3', '\nError: exit status 3'],
  },
  { label: 'exit code beyond 16 bits', posix: null, windows: ['exit /b -1', '\nError: exit status 0xffffffff'] },
  { label: 'ended by a signal', posix: ['kill -KILL $$', '\nError: signal: killed'], windows: null },
  {
    label: 'two lines run in order',
    posix: ['echo one\necho two', 'one\ntwo\n'],
    windows: ['echo one\r\necho two', 'one\r\ntwo\r\n'],
  },
  {
    label: 'standard error merged in order',
    posix: ['echo a; echo b >&2; echo c', 'a\nb\nc\n'],
    windows: ['echo a\r\necho b>&2\r\necho c', 'a\r\nb\r\nc\r\n'],
  },
  { label: 'no standard input', posix: ['cat; echo done', 'done\n'], windows: null },
  { label: 'bytes that are not UTF-8', posix: ["printf 'caf\\351'", 'caf\uFFFD'], windows: null },
  { label: 'nothing printed', posix: ['true', ''], windows: ['rem', ''] },
  { label: 'JSON-unsafe output', posix: ['echo "<b>&"', '<b>&\n'], windows: ['echo ^<b^>^&', '<b>&\r\n'] },
];

test('commands and their exact output', async (t) => {
  for (const c of cases) {
    const expectation = WINDOWS ? c.windows : c.posix;
    if (!expectation) continue;
    await t.test(c.label, async () => {
      const [command, output] = expectation;
      assert.equal(await run(command), output);
      assert.deepEqual(scriptsLeft(), []);
    });
  }
  assert.ok(agent.stdout().includes(`⚡ Executing command: ${WINDOWS ? 'echo hello' : 'echo hello'}\n`));
});

test('the script lies in the project root while it runs, then is gone', async () => {
  const listing = await run(WINDOWS ? 'dir /b' : 'ls');
  assert.ok(listing.split(/\r?\n/).includes(SCRIPT), listing);
  assert.deepEqual(scriptsLeft(), []);
});

test('a project root that does not exist gives the start failure', async () => {
  const missing = join(project, 'gone');
  const home = tempDir();
  const other = await (async () => {
    await agent.stop();
    return startAgent({ args: [missing], home });
  })();
  try {
    const output = await run('echo hi');
    assert.ok(output.startsWith(`\nError: chdir ${missing}: `), JSON.stringify(output));
  } finally {
    await other.stop();
    agent = await startAgent({ args: [project] });
  }
});

test('concurrent runs in one root keep their own scripts', async () => {
  // Each run waits until all four scripts lie in the root at once, then names its own.
  const gate = join(project, 'go.txt');
  const command = (n) => (WINDOWS
    ? `:wait\r\nif not exist go.txt goto wait\r\necho %~nx0 ${n}`
    : `while [ ! -e go.txt ]; do sleep 0.01; done; echo "$0 ${n}"`);
  const pending = Promise.all([1, 2, 3, 4].map((n) => run(command(n))));
  await waitFor(() => scriptsLeft().length === 4, 'the four scripts in the root at once');
  writeFileSync(gate, '');
  const outputs = await pending;
  rmSync(gate);
  const names = outputs.map((o, i) => {
    const [name, n] = o.trim().split(' ');
    assert.equal(n, String(i + 1));
    return name;
  });
  assert.ok(names.includes(SCRIPT), names.join());
  assert.equal(new Set(names).size, 4, names.join());
  assert.deepEqual(scriptsLeft(), []);
});

if (!WINDOWS) test('a program left in the background does not hold the reply', { timeout: 20000 }, async () => {
  const output = await run('sleep 60 & echo $!');
  const pid = Number(output.trim());
  assert.ok(pid > 0, output);
  // It inherited nothing of the agent but its output: no listening socket, no other request's pipe.
  const fds = readdirSync(`/proc/${pid}/fd`).map(Number).sort();
  assert.deepEqual(fds, [0, 1, 2]);
  process.kill(pid, 'SIGKILL');
});

if (WINDOWS) test('a program left in the background holds neither the reply nor the port', { timeout: 120000 }, async () => {
  const marker = join(project, 'background.txt');
  const output = await run('start /b cmd /c "ping -n 6 127.0.0.1 >nul & echo done> background.txt"\r\necho started');
  assert.equal(output, 'started\r\n');
  assert.ok(!existsSync(marker), 'the reply came before the background program ended');
  // Had it inherited the listening socket, a new agent could not take the port.
  await agent.stop();
  agent = await startAgent({ args: [project] });
  assert.equal((await post('/api/fs/home', '')).status, 200);
  await waitFor(() => existsSync(marker), 'the background program to write its marker');
});

// Whether a process whose command line holds marker is still running (Wine runs each
// Windows process as a process of this machine).
const runningWith = (marker) => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).some((pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(marker);
  } catch {
    return false;
  }
});

test('a client that goes away ends the run and its children', { timeout: WINDOWS ? 60000 : 20000 }, async () => {
  const controller = new AbortController();
  const command = WINDOWS
    ? 'echo started> started.txt\r\nstart /b ping -n 60 127.0.0.2 >nul\r\nping -n 60 127.0.0.3 >nul\r\necho late> late.txt'
    : 'echo $$ > shell.pid; sleep 60 & echo $! > child.pid; wait; echo late > late.txt';
  const pending = fetchAgent('/api/exec/run', {
    method: 'POST',
    body: JSON.stringify({ command }),
    signal: controller.signal,
  }).catch(() => 'aborted');
  if (WINDOWS) {
    await waitFor(() => runningWith('127.0.0.2') && runningWith('127.0.0.3'), 'both pings to run');
    controller.abort();
    assert.equal(await pending, 'aborted');
    await waitFor(() => !runningWith('127.0.0.2') && !runningWith('127.0.0.3'), 'both pings to end');
  } else {
    const pidFile = join(project, 'child.pid');
    await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, 'utf8').trim() !== '', 'the child to write its pid');
    controller.abort();
    assert.equal(await pending, 'aborted');
    const pids = ['shell.pid', 'child.pid'].map((f) => Number(readFileSync(join(project, f), 'utf8')));
    await waitFor(() => !pids.some(processAlive), 'the shell and its child to end');
  }
  assert.ok(!existsSync(join(project, 'late.txt')));
  // Which scripts are left tells whose run left them (this one's, or an earlier test's).
  await waitFor(() => scriptsLeft().length === 0, 'the script to be removed')
    .catch((error) => { throw new Error(`${error.message}; left: ${scriptsLeft().join(', ')}`); });
});

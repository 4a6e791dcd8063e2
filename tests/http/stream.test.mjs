// The streamed command route: output as it is produced (JSON lines), the exit
// text last, a time limit, and the process tree ended when the client leaves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { BASE, processAlive as alive, startAgent, rawRequest, post, tempDir, WINDOWS } from './agent.mjs';

let agent;
let project;

before(async () => {
  project = tempDir('vantrel-stream-');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const REQUEST_LIMIT_MS = 20000;

function startStream(body, signal) {
  return fetch(BASE + '/api/exec/stream', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    signal: signal ?? AbortSignal.timeout(REQUEST_LIMIT_MS),
  });
}

// Reads the reply line by line; each line is parsed and given with the time it came.
async function readLines(reply, onLine = () => {}) {
  const lines = [];
  const decoder = new TextDecoder();
  let pending = '';
  for await (const chunk of reply.body) {
    pending += decoder.decode(chunk, { stream: true });
    const parts = pending.split('\n');
    pending = parts.pop();
    for (const part of parts) {
      const record = { ...JSON.parse(part), at: Date.now() };
      lines.push(record);
      onLine(record);
    }
  }
  assert.equal(pending, '', 'the last line ends with a line feed');
  return lines;
}

const outputOf = (lines) => lines.filter((l) => 'output' in l).map((l) => l.output).join('');
const exitOf = (lines) => {
  const last = lines.at(-1);
  assert.ok('exit' in last, JSON.stringify(last));
  assert.equal(lines.filter((l) => 'exit' in l).length, 1);
  return last.exit;
};
const scriptsLeft = () => readdirSync(project).filter((name) => name.startsWith('quorven_exec'));

const waitFor = async (check, what, limitMs = 10000) => {
  const deadline = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
};

if (!WINDOWS) test('output and exit text, as /api/exec/run gives them', { timeout: 30000 }, async (t) => {
  const cases = [
    { label: 'echo', command: 'echo hello', output: 'hello\n', exit: '' },
    { label: 'failing exit code', command: 'echo out; exit 3', output: 'out\n', exit: 'exit status 3' },
    { label: 'ended by a signal', command: 'kill -KILL $$', output: '', exit: 'signal: killed' },
    { label: 'standard error merged in order', command: 'echo a; echo b >&2; echo c', output: 'a\nb\nc\n', exit: '' },
    { label: 'bytes that are not UTF-8', command: "printf 'caf\\351'", output: 'caf\uFFFD', exit: '' },
    // A character cut between two writes of the pipe stays one character.
    { label: 'a character split across pieces', command: "printf '\\303'; sleep 0.3; printf '\\261'", output: 'ñ', exit: '' },
  ];
  for (const c of cases) {
    await t.test(c.label, async () => {
      const reply = await startStream({ command: c.command });
      assert.equal(reply.status, 200);
      assert.equal(reply.headers.get('content-type'), 'application/x-ndjson');
      const lines = await readLines(reply);
      assert.equal(outputOf(lines), c.output);
      assert.equal(exitOf(lines), c.exit);
      assert.deepEqual(scriptsLeft(), []);
      // The whole-output route agrees.
      const whole = JSON.parse((await post('/api/exec/run', { command: c.command })).text).output;
      assert.equal(whole, c.exit ? c.output + '\nError: ' + c.exit : c.output);
    });
  }
});

if (!WINDOWS) test('lines arrive while the command runs, in order', { timeout: 20000 }, async () => {
  const started = Date.now();
  const reply = await startStream({ command: 'echo one; sleep 1; echo two; sleep 1; echo three' });
  const lines = await readLines(reply);
  const outputs = lines.filter((l) => 'output' in l);
  assert.deepEqual(outputs.map((l) => l.output), ['one\n', 'two\n', 'three\n']);
  // The first line came long before the end: it was not held until the command ended.
  assert.ok(outputs[0].at - started < 800, `first line after ${outputs[0].at - started} ms`);
  assert.ok(lines.at(-1).at - outputs[0].at >= 1500);
  assert.equal(exitOf(lines), '');
});

if (!WINDOWS) test('the time limit ends the whole process tree and says so', { timeout: 20000 }, async () => {
  const started = Date.now();
  const reply = await startStream({
    command: 'echo $$ > shell.pid; sleep 60 & echo $! > child.pid; echo begun; wait; echo late > late.txt',
    timeout_s: 1,
  });
  const lines = await readLines(reply);
  assert.equal(outputOf(lines), 'begun\n');
  assert.equal(exitOf(lines), 'signal: killed (límite de 1 s)');
  assert.ok(Date.now() - started < 5000);
  const pids = ['shell.pid', 'child.pid'].map((f) => Number(readFileSync(join(project, f), 'utf8')));
  await waitFor(() => !pids.some(alive), 'the command and its child to end');
  assert.ok(!existsSync(join(project, 'late.txt')));
  assert.deepEqual(scriptsLeft(), []);
});

if (!WINDOWS) test('no limit: 0, null or no member', { timeout: 20000 }, async () => {
  // The three at once: each outlives a limit of 1 s all the same.
  const timeouts = [0, null, undefined];
  const runs = await Promise.all(timeouts.map(async (timeout) =>
    readLines(await startStream({ command: 'sleep 1.2; echo done', timeout_s: timeout }))));
  runs.forEach((lines, i) => assert.deepEqual([outputOf(lines), exitOf(lines)], ['done\n', ''], String(timeouts[i])));
});

if (!WINDOWS) test('a client that leaves mid-stream ends the command and its children', { timeout: 20000 }, async () => {
  const controller = new AbortController();
  const reply = await startStream({
    command: 'echo $$ > shell.pid; sleep 60 & echo $! > child.pid; echo begun; wait; echo late > late.txt',
  }, controller.signal);
  const reader = reply.body.getReader();
  const first = new TextDecoder().decode((await reader.read()).value);
  assert.equal(JSON.parse(first.split('\n')[0]).output, 'begun\n');
  controller.abort();
  const pids = ['shell.pid', 'child.pid'].map((f) => Number(readFileSync(join(project, f), 'utf8')));
  await waitFor(() => !pids.some(alive), 'the command and its child to end');
  assert.ok(!existsSync(join(project, 'late.txt')));
  await waitFor(() => scriptsLeft().length === 0, 'the script to be removed');
});

test('the gate: method, sender and body as on the other command route', { timeout: 20000 }, async () => {
  for (const method of ['GET', 'OPTIONS', 'PUT']) {
    const reply = await rawRequest(method, '/api/exec/stream');
    assert.equal(reply.status, 405, method);
    assert.equal(reply.text, 'Method not allowed\n');
  }
  const foreign = await rawRequest('POST', '/api/exec/stream', {
    headers: { Origin: 'http://evil.example', 'Content-Type': 'application/json' },
    body: JSON.stringify({ command: 'echo x > foreign.txt' }),
  });
  assert.equal(foreign.status, 403);
  const bodies = ['', '{', '{"command":5}', '{"command":"echo x > bad.txt","timeout_s":-1}',
    '{"command":"echo x > bad.txt","timeout_s":"10"}', '{"command":"echo x > bad.txt","timeout_s":1.5}'];
  for (const body of bodies) {
    const reply = await rawRequest('POST', '/api/exec/stream', { body, headers: { 'Content-Type': 'application/json' } });
    assert.equal(reply.status, 400, body);
    assert.ok(reply.text.length > 1, body);
  }
  assert.ok(!existsSync(join(project, 'foreign.txt')));
  assert.ok(!existsSync(join(project, 'bad.txt')));
  assert.deepEqual(scriptsLeft(), []);
});

test('remove: a plain file of the project goes; folders, links and missing files are refused', { timeout: 20000 }, async () => {
  writeFileSync(join(project, 'made.txt'), 'x');
  mkdirSync(join(project, 'folder'));
  writeFileSync(join(project, 'target.txt'), 'kept');
  if (!WINDOWS) symlinkSync(join(project, 'target.txt'), join(project, 'link.txt'));
  const remove = (path) => post('/api/fs/remove', { path });

  assert.equal((await remove('made.txt')).status, 200);
  assert.ok(!existsSync(join(project, 'made.txt')));
  assert.equal((await remove('made.txt')).status, 404);
  assert.equal((await remove('folder')).status, 400);
  assert.ok(existsSync(join(project, 'folder')));
  if (!WINDOWS) {
    assert.equal((await remove('link.txt')).status, 400);
    assert.equal(readFileSync(join(project, 'link.txt'), 'utf8'), 'kept');
  }
  assert.equal((await remove('')).status, 400);
  assert.equal((await rawRequest('GET', '/api/fs/remove')).status, 405);
  const foreign = await rawRequest('POST', '/api/fs/remove', {
    headers: { Origin: 'http://evil.example', 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: 'target.txt' }),
  });
  assert.equal(foreign.status, 403);
  assert.ok(existsSync(join(project, 'target.txt')));
});

test('token mode: without the token nothing runs or goes; the stream is never a document', { timeout: 30000 }, async () => {
  await agent.stop();
  agent = await startAgent({ args: [project], env: { QUORVEN_TOKEN: 'secreto-de-prueba' } });
  try {
    writeFileSync(join(project, 'keep.txt'), 'x');
    const json = { 'Content-Type': 'application/json' };
    const denied = [
      ['/api/exec/stream', { command: 'echo x > ran.txt' }],
      ['/api/fs/remove', { path: 'keep.txt' }],
    ];
    for (const [route, body] of denied) {
      const reply = await rawRequest('POST', route, { headers: json, body: JSON.stringify(body) });
      assert.equal(reply.status, 401, route);
    }
    assert.ok(!existsSync(join(project, 'ran.txt')));
    assert.ok(existsSync(join(project, 'keep.txt')));
    const allowed = await rawRequest('POST', '/api/exec/stream', {
      headers: { ...json, 'X-Vantrel-Token': 'secreto-de-prueba' },
      body: JSON.stringify({ command: 'echo hi' }),
    });
    assert.equal(allowed.status, 200);
    assert.equal(allowed.headers['transfer-encoding'], 'chunked');
    assert.equal(allowed.headers['content-security-policy'], 'sandbox');
    assert.equal(allowed.headers['x-content-type-options'], 'nosniff');
  } finally {
    await agent.stop();
    agent = await startAgent({ args: [project] });
  }
});

// Saves against another account on the same machine (nobody, through setpriv): it must
// never read a private file's new contents while a save is under way, and it must not
// be able to make saves fail by creating the save's temporary file first.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, chownSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir } from '../http/agent.mjs';

const REQUEST_MS = 10000;
const AS_NOBODY = ['--reuid=65534', '--regid=65534', '--clear-groups'];

const save = (path, content) => call('/api/fs/write', {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ path, content }),
  signal: AbortSignal.timeout(REQUEST_MS),
});

// Opens each new entry of the folder the moment the system reports it, keeps what it
// could open for a while (an open file stays readable whatever its bits become later),
// and counts how often what it read held the secret marker.
const WATCHER = `
const fs = require('fs');
const dir = process.argv[1];
const seen = { events: 0, opened: 0, leaks: 0, names: [] };
const held = new Map();
const buffer = Buffer.alloc(1 << 16);
const readHeld = () => {
  for (const [name, file] of held) {
    const got = fs.readSync(file.fd, buffer, 0, buffer.length, 0);
    const leaked = buffer.subarray(0, got).includes('SECRET');
    if (leaked) {
      seen.leaks++;
      if (seen.names.length < 3) seen.names.push(name);
    }
    if (leaked || ++file.looks > 50) {
      fs.closeSync(file.fd);
      held.delete(name);
    }
  }
};
fs.watch(dir, (event, name) => {
  seen.events++;
  if (!name || held.has(name)) return;
  let fd;
  try { fd = fs.openSync(dir + '/' + name, 'r'); } catch { return; }
  seen.opened++;
  held.set(name, { fd, looks: 0 });
});
setInterval(readHeld, 2);
process.on('SIGTERM', () => { readHeld(); process.stdout.write(JSON.stringify(seen)); process.exit(0); });
process.stdout.write('ready\\n');
`;

let project;
let agent;
// Each test has an agent of its own, so what one test's saves did cannot hide a fault in the next.
async function freshAgent() {
  project = tempDir('vantrel-private-');
  chmodSync(project, 0o755);  // others may look in, as in a home folder
  agent = await startAgent({ args: [project] });
}
afterEach(async () => {
  await agent.stop();
  rmSync(project, { recursive: true, force: true });
});

test("another account never reads a private file's new contents during saves", { timeout: 60000 }, async (t) => {
  await freshAgent();
  writeFileSync(join(project, 'secret.txt'), 'SECRET-0\n', { mode: 0o600 });
  chmodSync(join(project, 'secret.txt'), 0o600);
  writeFileSync(join(project, 'public.txt'), 'anyone may read this\n');
  const watcher = spawn('setpriv', [...AS_NOBODY, process.execPath, '-e', WATCHER, project],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  watcher.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  const ended = new Promise((resolve) => watcher.on('exit', resolve));
  try {
    const deadline = Date.now() + 10000;
    while (!out.startsWith('ready')) {
      assert.ok(Date.now() < deadline, 'the watcher did not start');
      await new Promise((r) => setTimeout(r, 10));
    }
    for (let i = 1; i <= 300; i++) {
      const reply = await save('secret.txt', `SECRET-${i}\n`.repeat(4096));
      assert.equal(reply.status, 200, reply.text);
    }
  } finally {
    watcher.kill('SIGTERM');
  }
  await ended;
  const seen = JSON.parse(out.slice('ready\n'.length));
  t.diagnostic(`watcher: ${JSON.stringify(seen)}`);
  assert.ok(seen.events >= 300, 'the watcher saw too little of the saves to prove anything');
  assert.equal(seen.leaks, 0, `read the new contents through ${seen.names.join(', ')}`);
  assert.equal(statSync(join(project, 'secret.txt')).mode & 0o777, 0o600);
  assert.equal(readFileSync(join(project, 'secret.txt'), 'utf8'), 'SECRET-300\n'.repeat(4096));
});

test('temporary names planted by another account do not make saves fail', { timeout: 30000 }, async () => {
  await freshAgent();
  // A folder others may write in, as /tmp or a shared project folder is.
  chmodSync(project, 0o1777);
  try {
    writeFileSync(join(project, 'note.txt'), 'old\n');
    const pid = String(agent.proc.pid);
    // Every name the agent could be expected to pick from its process id and a counter.
    execFileSync('setpriv', [...AS_NOBODY, 'sh', '-c',
      'i=0; while [ $i -lt 200 ]; do : > "$1/.note.txt.vantrel-$2-$i.tmp"; i=$((i+1)); done', 'sh', project, pid],
      { timeout: 10000 });
    const planted = readdirSync(project).filter((name) => name.startsWith('.note.txt.'));
    assert.equal(planted.length, 200);
    for (let i = 0; i < 10; i++) {
      const reply = await save('note.txt', `new ${i}\n`);
      assert.equal(reply.status, 200, reply.text);
    }
    assert.equal(readFileSync(join(project, 'note.txt'), 'utf8'), 'new 9\n');
    assert.deepEqual(readdirSync(project).filter((name) => name.startsWith('.note.txt.')).sort(), planted.sort(),
      'the planted files stay, and no temporary file is left');
  } finally {
    chmodSync(project, 0o755);
  }
});

test('a save keeps the owner, the group and every permission bit', { timeout: 30000 }, async () => {
  await freshAgent();
  const cases = [
    { mode: 0o600, uid: 65534, gid: 65534 },
    { mode: 0o640, uid: 0, gid: 65534 },
    { mode: 0o644, uid: 65534, gid: 0 },
    { mode: 0o4755, uid: 65534, gid: 65534 },
    { mode: 0o2755, uid: 0, gid: 65534 },
  ];
  for (const [i, c] of cases.entries()) {
    const name = `kept${i}.txt`;
    const path = join(project, name);
    writeFileSync(path, 'old\n');
    chownSync(path, c.uid, c.gid);
    chmodSync(path, c.mode);
    const reply = await save(name, 'new\n');
    assert.equal(reply.status, 200, reply.text);
    const after = statSync(path);
    const label = `${c.mode.toString(8)} ${c.uid}:${c.gid}`;
    assert.equal(readFileSync(path, 'utf8'), 'new\n', label);
    assert.deepEqual([after.mode & 0o7777, after.uid, after.gid], [c.mode, c.uid, c.gid], label);
  }
});

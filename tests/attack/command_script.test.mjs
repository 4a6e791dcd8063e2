// The command's script file against what may already be in the project: a user's own
// file or link of that name, and another run reaching the same folder through a link.
// The agent must write, run and remove only a script it made for the run itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync, lstatSync, mkdirSync, readFileSync, readdirSync, readlinkSync, rmSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, tempDir } from '../http/agent.mjs';

const SCRIPT = 'quorven_exec.sh';
const REQUEST_MS = 10000;

const postJson = (path, body) => call(path, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
  signal: AbortSignal.timeout(REQUEST_MS),
});
const run = async (command) => {
  const reply = await postJson('/api/exec/run', { command });
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text).output;
};

let agent;
let base;
before(async () => {
  base = tempDir('vantrel-script-');
  agent = await startAgent({ args: [base] });
});
after(async () => {
  await agent.stop();
  rmSync(base, { recursive: true, force: true });
});

// A fresh project inside `base`, made the agent's root, with `outside.txt` beside it.
async function project(name) {
  const root = join(base, name);
  mkdirSync(root);
  writeFileSync(join(base, `${name}-outside.txt`), 'precious\n');
  assert.equal((await postJson('/api/fs/chdir', { path: root })).status, 200);
  return root;
}

test('whatever already holds the script name is left as it was, and the command still runs', { timeout: 30000 }, async () => {
  const cases = [
    { label: "a user's own file", plant: (at) => writeFileSync(at, '# mine\n') },
    { label: 'a link to a file outside the project', plant: (at, name) => symlinkSync(`../${name}-outside.txt`, at) },
    { label: 'a link to nothing yet', plant: (at, name) => symlinkSync(`../${name}-created.txt`, at) },
    { label: 'a folder', plant: (at) => mkdirSync(at) },
  ];
  for (const [i, c] of cases.entries()) {
    const name = `held${i}`;
    const root = await project(name);
    const at = join(root, SCRIPT);
    c.plant(at, name);
    const before = lstatSync(at);
    const linkText = before.isSymbolicLink() ? readlinkSync(at) : null;

    assert.equal(await run('echo ran'), 'ran\n', c.label);

    const after = lstatSync(at);
    assert.equal(after.ino, before.ino, `${c.label}: the same entry holds the name`);
    if (before.isFile()) assert.equal(readFileSync(at, 'utf8'), '# mine\n', c.label);
    if (linkText) assert.equal(readlinkSync(at), linkText, c.label);
    assert.equal(readFileSync(join(base, `${name}-outside.txt`), 'utf8'), 'precious\n', `${c.label}: outside file`);
    assert.equal(existsSync(join(base, `${name}-created.txt`)), false, `${c.label}: nothing made through the link`);
    assert.deepEqual(readdirSync(root).filter((n) => n.startsWith('quorven_exec')), [SCRIPT], c.label);
  }
});

test('a file the command itself puts in place of its script stays', { timeout: 15000 }, async () => {
  const root = await project('replaced');
  assert.equal(await run('rm -f "$0"; echo kept > "$0"; echo done'), 'done\n');
  assert.equal(readFileSync(join(root, SCRIPT), 'utf8'), 'kept\n');
});

test('two roots, one a link to the other: concurrent runs never share a script', { timeout: 30000 }, async () => {
  const root = await project('real');
  const linked = join(base, 'linked');
  symlinkSync(root, linked);
  // The first run prints its own script after the second has come and gone; sharing
  // one script would show the second's command or a missing file instead.
  const firstCommand = 'sleep 1; cat "$0"';
  const first = run(firstCommand);
  const deadline = Date.now() + 5000;
  while (!existsSync(join(root, SCRIPT))) {
    assert.ok(Date.now() < deadline, 'the first run never wrote its script');
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.equal((await postJson('/api/fs/chdir', { path: linked })).status, 200);
  // Each script is its first line (what tells a killed agent's leftover script) and the command.
  const PROLOGUE = '# vantrel command script (removed when the command ends)\n';
  assert.equal(await run('echo second; cat "$0"'), 'second\n' + PROLOGUE + 'echo second; cat "$0"');
  assert.equal(await first, PROLOGUE + firstCommand);
  assert.deepEqual(readdirSync(root).filter((n) => n.startsWith('quorven_exec')), []);
});

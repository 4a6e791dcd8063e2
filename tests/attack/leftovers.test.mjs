// Temporary files: a save makes one, whatever its body repeats; what a killed agent
// left (save temporaries, command scripts) goes when an agent next meets it, and
// nothing that may still be someone's is touched.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { chownSync, mkdirSync, readdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, tempDir, waitFor } from '../http/agent.mjs';

let agent;
after(() => agent?.stop());

const PROLOGUE = '# vantrel command script (removed when the command ends)\n';
const OLD = new Date(Date.now() - 3600 * 1000);

test('one temporary file per save, however many spellings of "content" the body has', { timeout: 30000 }, async () => {
  const root = tempDir('vantrel-spellings-');
  agent = await startAgent({ args: [root] });
  // Every letter-case spelling of the key, each with contents, the body held open at the end.
  const spellings = [];
  for (let bits = 0; bits < 128; bits++)
    spellings.push([...'content'].map((c, i) => (bits & (1 << i) ? c.toUpperCase() : c)).join(''));
  const members = spellings.map((key, i) => `${JSON.stringify(key)}:"contents ${i}"`).join(',');
  const body = `{"path":"saved.txt",${members}}`;
  const socket = net.connect(8080, '127.0.0.1');
  const answer = new Promise((resolve) => {
    let text = '';
    socket.on('data', (d) => { text += d; });
    socket.on('close', () => resolve(text));
  });
  socket.on('error', () => {});
  socket.write(`POST /api/fs/write HTTP/1.1\r\nHost: localhost:8080\r\nContent-Type: application/json\r\n` +
    `Connection: close\r\nContent-Length: ${body.length}\r\n\r\n${body.slice(0, -1)}`);
  const temporaries = () => readdirSync(root).filter((n) => n.startsWith('.saved.txt.vantrel-'));
  await waitFor(() => temporaries().length > 0, 'the save to start');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(temporaries().length, 1);
  socket.end('}');
  assert.match(await answer, /^HTTP\/1\.1 200/);
  // The decoder's choice is kept: the last key, in order of first appearance, with a string.
  assert.equal(readFileSync(join(root, 'saved.txt'), 'utf8'), 'contents 127');
  assert.deepEqual(temporaries(), []);
  await agent.stop();
});

// Each case: a file in the folder and whether an agent takes it for a killed agent's leftover.
function leftoverCases(folder) {
  const make = (name, text, { old = true, owner } = {}) => {
    writeFileSync(join(folder, name), text);
    if (owner !== undefined) chownSync(join(folder, name), owner, owner);
    if (old) utimesSync(join(folder, name), OLD, OLD);
  };
  const cases = [
    { name: '.notes.txt.vantrel-0123456789abcdef.tmp', gone: true, label: 'a save temporary' },
    { name: 'quorven_exec.sh', text: PROLOGUE + 'sleep 60', gone: true, label: 'a command script' },
    { name: 'quorven_exec_7.sh', text: PROLOGUE + 'make', gone: true, label: 'a numbered command script' },
    // A live writer marks its file before it holds anything: one unmarked is a dead agent's, however new.
    { name: '.fresh.txt.vantrel-0123456789abcdef.tmp', old: false, gone: true, label: 'one just made, unmarked' },
    { name: 'quorven_exec_5.sh', text: PROLOGUE + 'make', old: false, gone: true, label: 'a script just made, unmarked' },
    { name: 'quorven_exec_3.sh', text: PROLOGUE + 'sleep 60', gone: false, label: 'a script a live process has marked in use', locked: true },
    { name: '.theirs.txt.vantrel-0123456789abcdef.tmp', owner: 65534, gone: false, label: "another account's" },
    { name: 'quorven_exec_2.sh', text: 'echo a file of the user\n', gone: false, label: "a user's file of a script's name" },
    { name: '.notes.txt.vantrel-0123.tmp', gone: false, label: 'a name that only looks alike' },
    { name: '.locked.txt.vantrel-fedcba9876543210.tmp', gone: false, label: 'one a live process has marked in use', locked: true },
  ];
  for (const c of cases) make(c.name, c.text ?? 'partial', c);
  return cases;
}

// Holds a shared lock on the file, as a live agent does on what it is writing.
function holdLock(path) {
  const holder = spawn('flock', ['-s', path, 'sleep', '60'], { stdio: 'ignore' });
  return holder;
}

test("a killed agent's leftovers go: at start in the root, at the next save in another folder", { timeout: 60000 }, async (t) => {
  const root = tempDir('vantrel-leftovers-');
  const inner = join(root, 'inner');
  mkdirSync(inner);
  const holders = [];
  const expect = (folder, cases, when) => {
    const names = readdirSync(folder);
    for (const c of cases) assert.equal(!names.includes(c.name), c.gone, `${when}: ${c.label}`);
  };
  try {
    const rootCases = leftoverCases(root);
    const innerCases = leftoverCases(inner);
    for (const folder of [root, inner]) {
      holders.push(holdLock(join(folder, '.locked.txt.vantrel-fedcba9876543210.tmp')));
      holders.push(holdLock(join(folder, 'quorven_exec_3.sh')));
    }
    await new Promise((r) => setTimeout(r, 300));
    agent = await startAgent({ args: [root] });
    await t.test('at start, the root', () => expect(root, rootCases, 'root'));
    await t.test('the tree never shows a command script, live or left behind; a user\'s file of that name it does', async () => {
      const names = JSON.parse((await call('/api/fs/tree')).text).map((node) => node.name);
      assert.ok(!names.includes('quorven_exec_3.sh'), names.join(' '));
      assert.ok(names.includes('quorven_exec_2.sh'), names.join(' '));
    });
    await t.test('not yet in a folder nothing was saved into', () => expect(inner, innerCases.map((c) => ({ ...c, gone: false })), 'inner'));
    await t.test('at the first save in that folder', async () => {
      assert.equal((await post('/api/fs/write', { path: 'inner/new.txt', content: 'x' })).status, 200);
      expect(inner, innerCases, 'inner');
    });
    await t.test('a leftover script in the way of a command is removed, and the command runs', async () => {
      writeFileSync(join(root, 'quorven_exec.sh'), PROLOGUE + 'echo left over\n');
      utimesSync(join(root, 'quorven_exec.sh'), OLD, OLD);
      const reply = await post('/api/exec/run', { command: 'echo "$0"' });
      assert.equal(JSON.parse(reply.text).output, 'quorven_exec.sh\n');
      assert.ok(!readdirSync(root).includes('quorven_exec.sh'));
    });
  } finally {
    for (const holder of holders) holder.kill('SIGKILL');
    await agent?.stop();
  }
});

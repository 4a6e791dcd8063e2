// The checkpoint journal: what marked file routes and commands change is kept under
// the user's settings folder, listed per run and step, and put back on request, never
// over a file changed since without the user's word.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync,
} from 'node:fs';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { startAgent, call, post, tempDir, WINDOWS } from './agent.mjs';

let agent;
let project;
let home;
let outside;

const mark = (run, step = 1, conversation = 'principal') => ({ 'X-Vantrel-Step': `${conversation}/${run}/${step}` });
const journalDir = () => WINDOWS
  ? join(agent.homeDir, 'AppData', 'Local', 'vantrel', 'journal')
  : join(home, '.config', 'vantrel', 'journal');
const timeline = async (conversation = 'principal') => {
  const reply = await call(`/api/checkpoints/timeline?conversation=${conversation}`);
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text);
};
const runOf = (data, run) => data.runs.find((item) => item.run === run);
const changesOf = (data, run) => runOf(data, run).steps.flatMap((step) => step.changes.map((change) => ({ ...change, step: step.step })));
const read = (path) => readFileSync(join(project, path), 'utf8');
const restore = async (body, run = `undo-${Math.random().toString(36).slice(2, 8)}`) => {
  const reply = await post('/api/checkpoints/restore', { conversation: 'principal', ...body }, mark(run));
  assert.equal(reply.status, 200, reply.text);
  return { ...JSON.parse(reply.text), run };
};
const command = (text, headers) => post('/api/exec/run', { command: text }, headers);

before(async () => {
  project = tempDir('vantrel-checkpoints-');
  home = tempDir('vantrel-checkpoints-home-');
  outside = tempDir('vantrel-checkpoints-outside-');
  mkdirSync(join(project, 'src'));
  mkdirSync(join(project, '.git'));
  writeFileSync(join(project, 'src', 'app.js'), 'one\n');
  writeFileSync(join(project, 'src', 'other.js'), 'other\n');
  writeFileSync(join(project, 'untouched.txt'), 'never recorded\n');
  writeFileSync(join(outside, 'secret.txt'), 'outside\n');
  if (!WINDOWS) symlinkSync(outside, join(project, 'link-out'));
  agent = await startAgent({ args: [project], home });
});
after(async () => {
  await agent.stop();
  if (!process.env.KEEP_HOME) rmSync(home, { recursive: true, force: true }); else console.log('home', home);
});

test('a step mark is taken only by the routes whose changes are recorded, and only well formed', async () => {
  const cases = [
    ['/api/fs/mkdir', { path: join(project, 'made') }, mark('r0'), 400],
    ['/api/fs/write', { path: 'src/x.js', content: 'x' }, { 'X-Vantrel-Step': 'principal/r0' }, 400],
    ['/api/fs/write', { path: 'src/x.js', content: 'x' }, { 'X-Vantrel-Step': 'a b/r0/1' }, 400],
    ['/api/fs/write', { path: 'src/x.js', content: 'x' }, { 'X-Vantrel-Step': '../r0/1' }, 400],
  ];
  for (const [path, body, headers, status] of cases) {
    const reply = await post(path, body, headers);
    assert.equal(reply.status, status, `${path} ${JSON.stringify(headers)}: ${reply.text}`);
  }
  assert.ok(!existsSync(join(project, 'src', 'x.js')));
});

test('file routes are journalled per step, each content stored once, privately', async () => {
  assert.equal((await post('/api/fs/write', { path: 'src/app.js', content: 'two\n' }, mark('r1', 1))).status, 200);
  assert.equal((await post('/api/fs/write', { path: 'src/new.js', content: 'two\n' }, mark('r1', 2))).status, 200);
  assert.equal((await post('/api/fs/rename', { from: 'src/other.js', to: 'src/moved.js' }, mark('r1', 3))).status, 200);
  assert.equal((await post('/api/fs/delete', { path: 'src/moved.js' }, mark('r1', 4))).status, 200);
  // An unmarked save (the user's own, from the editor) is not part of any run.
  assert.equal((await post('/api/fs/write', { path: 'notes.txt', content: 'mine' })).status, 200);

  const changes = changesOf(await timeline(), 'r1').map(({ path, change, step, by }) => [step, path, change, by]);
  assert.deepEqual(changes, [
    [1, 'src/app.js', 'changed', 'tool'],
    [2, 'src/new.js', 'added', 'tool'],
    [3, 'src/other.js', 'deleted', 'tool'],
    [3, 'src/moved.js', 'added', 'tool'],
    [4, 'src/moved.js', 'deleted', 'tool'],
  ]);
  const contents = readdirSync(join(journalDir(), 'contents'));
  // one, two (written twice), other: three contents.
  assert.equal(contents.length, 3, contents.join(' '));
  if (!WINDOWS) {
    for (const folder of [journalDir(), join(journalDir(), 'contents')]) assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
    for (const file of ['changes.jsonl', ...contents.map((name) => join('contents', name))])
      assert.equal(statSync(join(journalDir(), file)).mode & 0o777, 0o600, file);
  }
  assert.ok(!readdirSync(project).some((name) => name.includes('journal')));
});

test('restoring a run puts every file back, and is itself a run that can be restored', async () => {
  const undo = await restore({ run: 'r1' });
  assert.deepEqual(undo.conflicts, []);
  assert.deepEqual(undo.restored.sort(), ['src/app.js', 'src/new.js', 'src/other.js']);
  // Made and deleted within the run: as it was before, nothing to do.
  assert.deepEqual(undo.unchanged, ['src/moved.js']);
  assert.equal(read('src/app.js'), 'one\n');
  assert.equal(read('src/other.js'), 'other\n');
  assert.ok(!existsSync(join(project, 'src', 'new.js')));
  assert.ok(!existsSync(join(project, 'src', 'moved.js')));
  assert.ok(changesOf(await timeline(), undo.run).every((change) => change.by === 'restore'));

  const redo = await restore({ run: undo.run });
  assert.deepEqual(redo.conflicts, []);
  assert.equal(read('src/app.js'), 'two\n');
  assert.equal(read('src/new.js'), 'two\n');
});

test('a deleted folder and a renamed folder come back whole', async () => {
  mkdirSync(join(project, 'tree', 'deep'), { recursive: true });
  writeFileSync(join(project, 'tree', 'top.txt'), 'top\n');
  writeFileSync(join(project, 'tree', 'deep', 'leaf.txt'), 'leaf\n');
  mkdirSync(join(project, 'tree', 'empty', 'inner'), { recursive: true });
  mkdirSync(join(project, 'moving', 'hollow'), { recursive: true });
  writeFileSync(join(project, 'moving', 'm.txt'), 'm\n');
  mkdirSync(join(project, 'bare'));
  assert.equal((await post('/api/fs/delete', { path: 'tree' }, mark('r7', 1))).status, 200);
  assert.equal((await post('/api/fs/rename', { from: 'moving', to: 'moved' }, mark('r7', 2))).status, 200);
  assert.equal((await post('/api/fs/delete', { path: 'bare' }, mark('r7', 3))).status, 200);
  const undo = await restore({ run: 'r7' });
  assert.deepEqual(undo.conflicts, []);
  assert.deepEqual(undo.failed, []);
  assert.equal(read('tree/top.txt'), 'top\n');
  assert.equal(read('tree/deep/leaf.txt'), 'leaf\n');
  assert.equal(read('moving/m.txt'), 'm\n');
  assert.ok(!existsSync(join(project, 'moved', 'm.txt')));
  // Empty folders the run removed come back too, and the one it moved is gone from its new place.
  for (const folder of ['tree/empty/inner', 'moving/hollow', 'bare']) {
    assert.ok(statSync(join(project, folder)).isDirectory(), folder);
  }
  assert.ok(!existsSync(join(project, 'moved', 'hollow')));
});

test('a content that packs well is kept deflated and comes back byte for byte', async () => {
  const long = Array.from({ length: 3000 }, (_, i) => `line ${i % 7}\n`).join('');
  await post('/api/fs/write', { path: 'long.txt', content: long }, mark('r8', 1));
  await post('/api/fs/write', { path: 'long.txt', content: 'short\n' }, mark('r8', 2));
  const [packed] = changesOf(await timeline(), 'r8').filter((change) => change.step === 2).map((change) => change.before.hash);
  const stored = join(journalDir(), 'contents', packed + '.z');
  assert.ok(existsSync(stored) && statSync(stored).size < long.length * 0.9, 'kept deflated');
  assert.equal((await call(`/api/checkpoints/version?hash=${packed}`)).text, long);
  await restore({ run: 'r8', step: 2 });
  assert.equal(read('long.txt'), long);
});

test('a file changed since the run is never overwritten unasked: its three versions come back', async () => {
  await post('/api/fs/write', { path: 'src/app.js', content: 'three\n' }, mark('r2'));
  await post('/api/fs/write', { path: 'src/fresh.js', content: 'fresh\n' }, mark('r2'));
  writeFileSync(join(project, 'src', 'app.js'), 'the user\'s own\n');
  const asked = await restore({ run: 'r2' });
  assert.deepEqual(asked.restored, ['src/fresh.js']);
  assert.equal(asked.conflicts.length, 1);
  const [conflict] = asked.conflicts;
  assert.equal(conflict.path, 'src/app.js');
  const version = async (v) => (await call(`/api/checkpoints/version?hash=${v.hash}`)).text;
  assert.deepEqual([await version(conflict.before), await version(conflict.after), await version(conflict.now)],
    ['two\n', 'three\n', 'the user\'s own\n']);
  assert.equal(read('src/app.js'), 'the user\'s own\n');

  for (const [choice, expected] of [['keep', 'the user\'s own\n'], ['before', 'two\n']]) {
    const chosen = await restore({ run: 'r2', path: 'src/app.js', choices: { 'src/app.js': choice } });
    assert.deepEqual(chosen.conflicts, [], choice);
    assert.equal(read('src/app.js'), expected, choice);
  }
  for (const hash of ['0'.repeat(64), '../changes.jsonl', 'x'])
    assert.equal((await call(`/api/checkpoints/version?hash=${encodeURIComponent(hash)}`)).status, 404, hash);
});

test('a command\'s changes are found by comparing the project before and after, .git left out', async () => {
  await post('/api/fs/write', { path: 'src/app.js', content: 'by tool\n' }, mark('r3', 1));
  const script = WINDOWS
    ? 'echo by command> src\\app.js && echo made> made.txt && echo changed> untouched.txt && echo git> .git\\HEAD'
    : 'echo "by command" > src/app.js; echo made > made.txt; echo changed > untouched.txt; echo git > .git/HEAD; echo out > link-out/written.txt';
  assert.equal((await command(script, mark('r3', 2))).status, 200);
  const data = await timeline();
  assert.deepEqual(data.leftOut, ['.git']);
  const byCommand = changesOf(data, 'r3').filter((change) => change.step === 2);
  assert.deepEqual(byCommand.map(({ path, change, by }) => [path, change, by]).sort(), [
    ['made.txt', 'added', 'command'], ['src/app.js', 'changed', 'command'], ['untouched.txt', 'changed', 'command'],
  ]);
  // A file the journal never held has no earlier contents to go back to, and says so.
  assert.ok(byCommand.find((change) => change.path === 'untouched.txt').before.unknown);
  assert.ok(byCommand.find((change) => change.path === 'src/app.js').before.hash);

  const undo = await restore({ run: 'r3', step: 2 });
  assert.equal(read('src/app.js'), 'by tool\n');
  assert.ok(!existsSync(join(project, 'made.txt')));
  assert.deepEqual(undo.failed.map((item) => item.path), ['untouched.txt']);
  assert.equal(read('untouched.txt').trim(), 'changed');
});

test('two marked commands at once in one project each list only their own changes', async () => {
  const [slow, quick] = WINDOWS
    ? ['echo a> both-a.txt & ping -n 2 127.0.0.1 > nul', 'echo b> both-b.txt']
    : ['echo a > both-a.txt; sleep 1', 'echo b > both-b.txt'];
  const first = command(slow, mark('ra'));
  // The second starts while the first still runs.
  for (const end = Date.now() + 5000; !existsSync(join(project, 'both-a.txt'));) {
    assert.ok(Date.now() < end, 'the first command never wrote its file');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const second = command(quick, mark('rb'));
  assert.equal((await first).status, 200);
  assert.equal((await second).status, 200);
  const data = await timeline();
  assert.deepEqual(changesOf(data, 'ra').map((change) => change.path), ['both-a.txt']);
  assert.deepEqual(changesOf(data, 'rb').map((change) => change.path), ['both-b.txt']);
});

test('links out of the project are never followed by a scan or a restore', { skip: WINDOWS }, async () => {
  mkdirSync(join(project, 'inner'));
  assert.equal((await post('/api/fs/write', { path: 'inner/a.txt', content: 'inside\n' }, mark('r4'))).status, 200);
  // The folder is swapped for a link to a folder outside that holds a file of the same name.
  rmSync(join(project, 'inner'), { recursive: true });
  writeFileSync(join(outside, 'a.txt'), 'outside a\n');
  symlinkSync(outside, join(project, 'inner'));
  const undo = await restore({ run: 'r4', choices: { 'inner/a.txt': 'before' } });
  assert.deepEqual(undo.restored, []);
  assert.equal(readFileSync(join(outside, 'a.txt'), 'utf8'), 'outside a\n');
  assert.ok(existsSync(join(outside, 'written.txt')), 'the command wrote through the link');
  const all = (await timeline()).runs.flatMap((run) => run.steps.flatMap((step) => step.changes.map((c) => c.path)));
  assert.ok(!all.some((path) => path.startsWith('link-out/')), all.join(' '));
});

test('the journal survives a restart, and a small bound drops the oldest runs, saying which', async () => {
  await agent.stop();
  agent = await startAgent({ args: [project], home, env: { VANTREL_JOURNAL_MAX_BYTES: '4096' } });
  assert.ok(runOf(await timeline(), 'r1'), 'r1 is still listed');
  await post('/api/fs/write', { path: 'big.txt', content: 'x'.repeat(3000) }, mark('r5'));
  const data = await timeline();
  assert.ok(data.dropped.includes('r1'), JSON.stringify(data.dropped));
  assert.ok(!runOf(data, 'r1'));
  assert.ok(runOf(data, 'r5'));
  assert.ok(data.bytes <= 4096 + 4096, `${data.bytes}`);
  // A conversation keeps its own timeline.
  await post('/api/fs/write', { path: 'other.txt', content: 'o' }, mark('r6', 1, 'second'));
  assert.deepEqual((await timeline('second')).runs.map((run) => run.run), ['r6']);
  assert.ok(!runOf(await timeline(), 'r6'));
});

test('a run that alone fills the bound stops being recorded, and its log is still read at the next start', async () => {
  const env = { VANTREL_JOURNAL_MAX_BYTES: '6000' };
  await agent.stop();
  agent = await startAgent({ args: [project], home, env });
  for (let i = 0; i < 30; i += 1) {
    assert.equal((await post('/api/fs/write', { path: `fill-${i}.txt`, content: `${i}` }, mark('r7', i + 1))).status, 200);
  }
  const full = await timeline();
  assert.match(full.problem ?? '', /límite/);
  const listed = changesOf(full, 'r7').length;
  assert.ok(listed > 0 && listed < 30, `${listed}`);
  assert.ok(statSync(join(journalDir(), 'changes.jsonl')).size <= 6000);
  await agent.stop();
  agent = await startAgent({ args: [project], home, env });
  assert.equal(changesOf(await timeline(), 'r7').length, listed);
});

test('a content a killed agent left half-written goes at the next start; one a live agent is writing stays', { skip: WINDOWS }, async () => {
  const contents = join(journalDir(), 'contents');
  const dead = join(contents, `.${'a'.repeat(64)}.vantrel-0123456789abcdef.tmp`);
  const live = join(contents, `.${'b'.repeat(64)}.z.vantrel-fedcba9876543210.tmp`);
  writeFileSync(dead, 'half', { mode: 0o600 });
  writeFileSync(live, 'half', { mode: 0o600 });
  // Another agent's write in flight holds its mark (a shared lock) until it is renamed.
  const holder = spawn('flock', ['-s', live, 'sh', '-c', 'echo held; exec sleep 30'], { stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  try {
    await new Promise((resolve, reject) => {
      holder.stdout.once('data', resolve);
      holder.once('exit', () => reject(new Error('flock ended before holding the mark')));
    });
    await agent.stop();
    agent = await startAgent({ args: [project], home });
    assert.ok(!existsSync(dead), 'the dead write is swept');
    assert.ok(existsSync(live), 'the live write is left alone');
  } finally {
    process.kill(-holder.pid);  // flock and the sleep it runs
    rmSync(live, { force: true });
  }
});

// The git routes: status, diff, stage, unstage, discard, commit, branches and log
// through git's machine-readable output; paths kept inside the project by where they
// lead; no text becomes an option; the gate as for the command routes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, rawRequest, tempDir, WINDOWS } from './agent.mjs';

let agent;
let repo;
let project;
let outside;

// Under Wine the Windows programs' search path holds no git.
const NO_GIT = WINDOWS && 'no git for Windows in the Wine prefix';
const git = (...args) => execFileSync('git', ['-C', repo, ...args], { encoding: 'utf8' });
const json = async (reply) => {
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text);
};
const status = async () => json(await call('/api/git/status'));
const entry = (reply, path) => reply.entries.find((e) => e.path === path);

before(async () => {
  // The project is a folder inside the repository: what lies beside it is not the project's.
  repo = tempDir('vantrel-git-');
  project = join(repo, 'app');
  outside = tempDir('vantrel-git-outside-');
  mkdirSync(join(project, 'src'), { recursive: true });
  writeFileSync(join(project, 'src', 'main.py'), 'print(1)\n');
  writeFileSync(join(project, 'notes with space.md'), 'one\n');
  writeFileSync(join(repo, 'beside.txt'), 'not the project\n');
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Tess Tester');
  git('config', 'user.email', 'tess@example.com');
  git('add', '-A');
  git('commit', '-q', '-m', 'first');
  if (!WINDOWS) symlinkSync(outside, join(project, 'out'));
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

test('status lists the project\'s changes only, by path under its root, with the branch', { skip: NO_GIT }, async () => {
  writeFileSync(join(project, 'src', 'main.py'), 'print(2)\n');
  writeFileSync(join(project, 'new file.txt'), 'new\n');
  writeFileSync(join(repo, 'beside.txt'), 'changed beside\n');
  const reply = await status();
  assert.equal(reply.available, true);
  assert.equal(reply.repository, true);
  assert.equal(reply.branch, 'main');
  assert.match(reply.commit, /^[0-9a-f]{40}$/);
  assert.deepEqual(entry(reply, 'src/main.py'), { path: 'src/main.py', staged: '.', unstaged: 'M', untracked: false, conflicted: false });
  assert.equal(entry(reply, 'new file.txt').untracked, true);
  assert.ok(!reply.entries.some((e) => e.path.includes('beside')), JSON.stringify(reply.entries));
});

test('a file\'s diff gives the two texts compared; stage, unstage and discard act on one path', { skip: NO_GIT }, async () => {
  let diff = await json(await call('/api/git/diff?path=src/main.py'));
  assert.equal(diff.original, 'print(1)\n');
  assert.equal(diff.modified, undefined);
  assert.equal((await post('/api/git/stage', { path: 'src/main.py' })).status, 200);
  assert.equal(entry(await status(), 'src/main.py').staged, 'M');
  diff = await json(await call('/api/git/diff?path=src/main.py&staged=1'));
  assert.deepEqual([diff.original, diff.modified], ['print(1)\n', 'print(2)\n']);
  assert.equal((await post('/api/git/unstage', { path: 'src/main.py' })).status, 200);
  assert.deepEqual([entry(await status(), 'src/main.py').staged, entry(await status(), 'src/main.py').unstaged], ['.', 'M']);
  assert.equal((await post('/api/git/discard', { path: 'src/main.py' })).status, 200);
  assert.equal(readFileSync(join(project, 'src', 'main.py'), 'utf8'), 'print(1)\n');
  assert.equal(entry(await status(), 'src/main.py'), undefined);
  // A path is a path, never a pattern: "*" stages nothing.
  assert.equal((await post('/api/git/stage', { path: '*' })).status, 409);
  assert.equal(entry(await status(), 'new file.txt').untracked, true);
});

test('paths outside the project, by their text or where they lead, are refused before git runs', { skip: NO_GIT }, async () => {
  const cases = [
    ['/api/git/stage', { path: '../beside.txt' }],
    ['/api/git/discard', { path: '../beside.txt' }],
    ['/api/git/unstage', { path: '..' }],
    ['/api/git/stage', { path: '' }],
    ['/api/git/stage', { path: 'src/\u0001x' }],
    ...(WINDOWS ? [] : [['/api/git/stage', { path: 'out/anything' }]]),
  ];
  for (const [route, body] of cases) {
    const reply = await post(route, body);
    assert.equal(reply.status, 403, `${route} ${JSON.stringify(body)}: ${reply.text}`);
  }
  assert.equal((await call('/api/git/diff?path=../beside.txt')).status, 403);
  // The file beside the project stays as it was, unstaged.
  assert.equal(readFileSync(join(repo, 'beside.txt'), 'utf8'), 'changed beside\n');
  assert.match(git('status', '--porcelain'), /^ M beside\.txt$/m);
});

test('a commit takes its message as one argument; the log shows it', { skip: NO_GIT }, async () => {
  assert.equal((await post('/api/git/commit', { message: '   ' })).status, 400);
  assert.equal((await post('/api/git/stage', { path: 'new file.txt' })).status, 200);
  // A message that looks like an option is still just the message.
  const message = '--amend; $(touch pwned) `id`';
  assert.equal((await post('/api/git/commit', { message })).status, 200);
  assert.ok(!existsSync(join(project, 'pwned')));
  const log = await json(await call('/api/git/log?count=5'));
  assert.deepEqual(log.commits.map((c) => c.subject), [message, 'first']);
  assert.equal(log.commits[0].author, 'Tess Tester');
  assert.equal(git('log', '-1', '--format=%s').trim(), message);
  // Nothing staged: git's own refusal comes back.
  const empty = await post('/api/git/commit', { message: 'nothing' });
  assert.equal(empty.status, 409);
  assert.match(empty.text, /no changes added|nothing/);
  for (const count of ['0', '201', 'x']) assert.equal((await call('/api/git/log?count=' + count)).status, 400, count);
});

test('branches: listed, created and switched, names checked before git sees them', { skip: NO_GIT }, async () => {
  assert.deepEqual(await json(await call('/api/git/branches')), { branches: ['main'], current: 'main' });
  for (const branch of ['-f', '--orphan=x', 'a..b', 'has space', '@{-1}', '', 'x~1', 'HEAD^']) {
    const reply = await post('/api/git/branch', { branch });
    assert.equal(reply.status, 400, `${branch}: ${reply.text}`);
  }
  assert.equal((await post('/api/git/branch', { branch: 'feature/one' })).status, 200);
  assert.deepEqual(await json(await call('/api/git/branches')), { branches: ['feature/one', 'main'], current: 'feature/one' });
  assert.equal((await status()).branch, 'feature/one');
  assert.equal((await post('/api/git/switch', { branch: 'main' })).status, 200);
  assert.equal((await status()).branch, 'main');
  assert.equal((await post('/api/git/switch', { branch: 'no-such' })).status, 409);
  assert.equal((await post('/api/git/switch', { branch: '-' })).status, 400);
});

test('the gate: other origins, other methods and a missing token are refused', { skip: NO_GIT }, async () => {
  const foreign = await rawRequest('POST', '/api/git/commit', {
    headers: { Origin: 'http://evil.example', 'Content-Type': 'application/json' }, body: '{"message":"x"}',
  });
  assert.equal(foreign.status, 403);
  assert.equal((await rawRequest('GET', '/api/git/status', { headers: { Origin: 'http://evil.example' } })).status, 403);
  assert.equal((await call('/api/git/stage')).status, 405);
  assert.equal((await post('/api/git/status', {})).status, 405);
  await agent.stop();
  agent = await startAgent({ args: [project], env: { VANTREL_TOKEN: 'secret' } });
  assert.equal((await call('/api/git/status')).status, 401);
  assert.equal((await call('/api/git/status', { headers: { 'X-Vantrel-Token': 'secret' } })).status, 200);
});

// Under Wine the harness finds wine itself through PATH, so it cannot be emptied.
test('a folder that is no repository, and a machine without git, say so', { skip: NO_GIT }, async () => {
  await agent.stop();
  const plain = tempDir('vantrel-nogit-');
  agent = await startAgent({ args: [plain] });
  assert.deepEqual(await status(), { available: true, repository: false });
  await agent.stop();
  agent = await startAgent({ args: [plain], env: { PATH: '/nowhere' } });
  const none = await status();
  assert.equal(none.available, false);
  assert.match(none.reason, /git/);
  assert.equal((await post('/api/git/stage', { path: '.' })).status, 503);
});

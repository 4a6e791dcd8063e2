// Faults around the agent: a full disk, the agent killed in the middle of a write,
// and signals that must not reach the wrong process. (A port already taken and a
// project root removed while serving are covered by the HTTP suite.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync, readFileSync, readdirSync, unlinkSync, watch, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, call, post, tempDir } from '../http/agent.mjs';

// Mounting is only done inside a mount namespace of the suite's own (tests/attack/run.sh).
const OWN_MOUNTS = process.env.VANTREL_PRIVATE_MOUNTS === '1';

test('a write on a full disk: 500, the old file intact, nothing left behind', { skip: !OWN_MOUNTS && 'needs tests/attack/run.sh (a private mount namespace)' }, async () => {
  const disk = tempDir('vantrel-disk-');
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', disk]);
  try {
    const keep = join(disk, 'keep.txt');
    writeFileSync(keep, 'old contents\n');
    try {
      writeFileSync(join(disk, 'filler'), Buffer.alloc(4 * 1024 * 1024));
    } catch (error) {
      assert.equal(error.code, 'ENOSPC');
    }
    const agent = await startAgent({ args: [disk] });
    try {
      const replace = await post('/api/fs/write', { path: 'keep.txt', content: 'new contents\n'.repeat(20000) });
      assert.equal(replace.status, 500);
      assert.equal(replace.text, `write ${keep}: No space left on device\n`);
      assert.equal(readFileSync(keep, 'utf8'), 'old contents\n');
      const fresh = await post('/api/fs/write', { path: 'fresh.txt', content: 'x'.repeat(100000) });
      assert.equal(fresh.status, 500);
      assert.deepEqual(readdirSync(disk).sort(), ['filler', 'keep.txt'], 'no temporary or half-written file');
      // With room again the same write goes through.
      unlinkSync(join(disk, 'filler'));
      assert.equal((await post('/api/fs/write', { path: 'keep.txt', content: 'new contents\n' })).status, 200);
      assert.equal(readFileSync(keep, 'utf8'), 'new contents\n');
    } finally {
      await agent.stop();
    }
  } finally {
    execFileSync('umount', ['-l', disk]);
  }
});

test('the agent killed in the middle of a large write: the old file whole, no temporary file in the tree', { timeout: 120000 }, async (t) => {
  const project = tempDir('vantrel-killed-');
  const keep = join(project, 'keep.txt');
  const old = 'old contents\n';
  writeFileSync(keep, old);
  // Large enough that writing it takes a while; the kill comes while it is under way.
  const SIZE = 96 * 1024 * 1024;
  const body = JSON.stringify({ path: 'keep.txt', content: 'n'.repeat(SIZE) });
  let landed = false;
  // The kill is sent the moment the temporary file appears; a write that wins the race is tried again.
  for (let attempt = 0; attempt < 3 && !landed; attempt++) {
    const agent = await startAgent({ args: [project], home: project });
    const watcher = watch(project, (event, name) => {
      if (name?.startsWith('.keep.txt.')) agent.proc.kill('SIGKILL');
    });
    const reply = rawRequest('POST', '/api/fs/write', { body }).catch((error) => ({ status: 0, error }));
    const result = await Promise.race([agent.exited, reply]);
    if (!('signal' in result)) agent.proc.kill('SIGKILL');
    await agent.exited;
    watcher.close();
    await reply;
    const content = readFileSync(keep, 'utf8');
    // The file is either the old one or the whole new one; never anything between.
    assert.ok(content === old || content.length === SIZE, `keep.txt holds ${content.length} bytes`);
    landed = content === old && readdirSync(project).some((name) => name.startsWith('.keep.txt.'));
    if (!landed) writeFileSync(keep, old);
    await agent.stop();
  }
  assert.ok(landed, 'the kill did not land during the write');
  assert.equal(readFileSync(keep, 'utf8'), old);
  const leftovers = readdirSync(project).filter((name) => name !== 'keep.txt');
  t.diagnostic(`left on disk by the killed write: ${leftovers.join(', ')}`);
  assert.ok(leftovers.every((name) => name.startsWith('.')), 'only hidden files may be left');

  const agent = await startAgent({ args: [project], home: project });
  try {
    const tree = await call('/api/fs/tree');
    assert.equal(tree.text, `[{"name":"keep.txt","path":"keep.txt","is_dir":false,"size":${old.length}}]\n`);
    assert.equal((await call('/api/fs/read?path=keep.txt')).text, old);
  } finally {
    await agent.stop();
    rmSync(project, { recursive: true, force: true });
  }
});

test('a command pipeline whose reader ends early behaves as in a shell', async () => {
  const project = tempDir('vantrel-pipe-');
  const agent = await startAgent({ args: [project] });
  try {
    // The writer of the pipe must be ended by SIGPIPE, as in a terminal, not complain of EPIPE.
    const run = await post('/api/exec/run', { command: 'yes | head -n 2' });
    assert.equal(JSON.parse(run.text).output, 'y\ny\n');
  } finally {
    await agent.stop();
  }
});

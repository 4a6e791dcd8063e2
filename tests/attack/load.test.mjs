// Load: many clients at once mixing the file and command routes, then hundreds of
// idle connections. Bounded by request counts and a few seconds of work, never
// judged by speed: only by errors, results and what the agent holds afterwards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { startAgent, rawRequest, call, post, tempDir, waitFor } from '../http/agent.mjs';
import { procStatus, threadsSettle } from './wire.mjs';

// Under AddressSanitizer freed memory is held back on purpose, so resident size says nothing there.
const SANITIZED = (process.env.VANTREL_EXTRA_ENV ?? '').includes('ASAN_OPTIONS');
const CLIENTS = 32;
const WORK_MS = 3000;
const pad = (text) => text.padEnd(48, '.');

let agent;
let project;
let baseThreads;
const files = {};
before(async () => {
  project = tempDir('vantrel-load-');
  for (const folder of ['src', 'src/lib', 'docs']) mkdirSync(join(project, folder));
  for (let i = 0; i < 30; i++) {
    const name = `${['src', 'src/lib', 'docs'][i % 3]}/file${i}.txt`;
    files[name] = `contents of ${name}\n`.repeat(i + 1);
    writeFileSync(join(project, name), files[name]);
  }
  mkdirSync(join(project, 'work'));
  for (let c = 0; c < CLIENTS; c++) writeFileSync(join(project, 'work', `c${c}.txt`), pad('start'));
  agent = await startAgent({ args: [project] });
  await rawRequest('GET', '/api/fs/home');
  baseThreads = procStatus(agent.proc.pid, 'Threads');
});
after(() => agent.stop());

// The tree without the command scripts, which come and go in the root while commands run,
// and without folder sizes: a folder's size is the file system's own bookkeeping, and
// grows when many entries (temporary files of concurrent writes) pass through it; ext4,
// for one, never shrinks a folder again once its entries are gone.
const withoutFolderSizes = (nodes) => nodes.map(({ size, children, ...node }) => ({
  ...node,
  ...(node.is_dir ? {} : { size }),
  ...(children ? { children: withoutFolderSizes(children) } : {}),
}));
const steadyTree = (text) =>
  JSON.stringify(withoutFolderSizes(JSON.parse(text).filter((node) => !node.name.startsWith('quorven_exec'))));

async function oneOfEach() {
  await call('/api/fs/tree');
  await call('/api/fs/read?path=src/file0.txt');
  await post('/api/fs/write', { path: 'work/c0.txt', content: pad('start') });
  await post('/api/exec/run', { command: 'true' });
}

test('concurrent clients mixing tree, read, write and command: no errors, unchanged results', async (t) => {
  const expectedTree = steadyTree((await call('/api/fs/tree')).text);
  for (let i = 0; i < 3; i++) await oneOfEach();
  const idleRss = procStatus(agent.proc.pid, 'VmRSS');

  const counts = { tree: 0, read: 0, write: 0, command: 0 };
  const errors = [];
  const expect = (label, ok, detail) => { if (!ok) errors.push(`${label}: ${String(detail).slice(0, 200)}`); };
  const names = Object.keys(files);
  const until = Date.now() + WORK_MS;
  const client = async (c) => {
    for (let k = 0; Date.now() < until; k++) {
      try {
        switch ((c + k) % 4) {
          case 0: {
            const tree = await call('/api/fs/tree');
            const steady = tree.status === 200 ? steadyTree(tree.text) : tree.text;
            let at = 0;
            while (at < steady.length && steady[at] === expectedTree[at]) at++;
            // Show where the trees part, not their common beginning.
            expect('tree', steady === expectedTree, `${tree.status} at ${at}: ${steady.slice(Math.max(0, at - 80), at + 120)}`);
            counts.tree++;
            break;
          }
          case 1: {
            const name = names[(c * 7 + k) % names.length];
            // Every other read on a connection of its own, so connections come and go too.
            const read = k % 2 ? await call(`/api/fs/read?path=${name}`) : await rawRequest('GET', `/api/fs/read?path=${name}`);
            expect('read', read.status === 200 && read.text === files[name], read.text);
            counts.read++;
            break;
          }
          case 2: {
            const content = pad(`c${c}-${k}`);
            const write = await post('/api/fs/write', { path: `work/c${c}.txt`, content });
            expect('write', write.status === 200 && write.text === '{"status":"success"}\n', write.text);
            const back = await call(`/api/fs/read?path=work/c${c}.txt`);
            expect('read back', back.text === content, back.text);
            counts.write++;
            break;
          }
          default: {
            const run = await post('/api/exec/run', { command: `echo c${c}-${k}` });
            expect('command', run.status === 200 && JSON.parse(run.text).output === `c${c}-${k}\n`, run.text);
            counts.command++;
          }
        }
      } catch (error) {
        errors.push(`client ${c}: ${error.message}`);
      }
    }
  };
  await Promise.all(Array.from({ length: CLIENTS }, (_, c) => client(c)));
  const total = Object.values(counts).reduce((a, b) => a + b, 0);
  t.diagnostic(`${CLIENTS} clients, ${total} operations: ${JSON.stringify(counts)}, ${errors.length} errors`);
  assert.deepEqual(errors.slice(0, 5), []);
  assert.equal(steadyTree((await call('/api/fs/tree')).text), expectedTree);

  // Every connection's thread ends with it, and the memory they used goes back.
  await threadsSettle(agent.proc.pid, baseThreads + 2);
  const rss = procStatus(agent.proc.pid, 'VmRSS');
  t.diagnostic(`resident memory: ${idleRss} kB idle, ${rss} kB after the load`);
  if (!SANITIZED) assert.ok(rss < idleRss + 64 * 1024, `resident memory ${rss} kB after, ${idleRss} kB idle`);
});

test('500 idle connections held open while normal requests are answered', async (t) => {
  await threadsSettle(agent.proc.pid, baseThreads + 2);
  const idle = await Promise.all(Array.from({ length: 500 }, (_, i) => new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1', () => {
      // Half send nothing at all, half stop inside their request's headers.
      if (i % 2) socket.write('GET /api/fs/tree HTTP/1.1\r\nHost: localhost:8080\r\n');
      resolve(socket);
    });
    socket.on('error', reject);
  })));
  try {
    // Wait until the agent has taken all of them (a descriptor each); waiting costs no thread.
    const descriptors = () => readdirSync(`/proc/${agent.proc.pid}/fd`).length;
    await waitFor(() => descriptors() > 500, 'a descriptor for each of the 500 connections');
    assert.ok(procStatus(agent.proc.pid, 'Threads') <= 16, `threads: ${procStatus(agent.proc.pid, 'Threads')}`);
    for (let round = 0; round < 5; round++) {
      assert.equal((await call('/api/fs/tree')).status, 200);
      assert.equal((await call('/api/fs/read?path=src/file0.txt')).text, files['src/file0.txt']);
      assert.equal((await post('/api/fs/write', { path: 'work/c0.txt', content: pad('idle') })).status, 200);
      assert.equal(JSON.parse((await post('/api/exec/run', { command: 'echo busy' })).text).output, 'busy\n');
    }
    t.diagnostic(`threads with 500 idle connections: ${procStatus(agent.proc.pid, 'Threads')}`);
  } finally {
    for (const socket of idle) socket.destroy();
  }
  await threadsSettle(agent.proc.pid, baseThreads + 2);
  assert.equal(agent.proc.exitCode, null);
});

test('the tree while files are saved in the root: no listing fails', { timeout: 30000 }, async (t) => {
  // Every save passes a temporary file through the root, which a listing may name and then
  // find gone; that entry is simply not there, never a failed tree.
  const REQUEST_MS = 10000;
  // A root of its own. Its other entries lengthen the time between a listing naming an entry
  // and reading that entry's information, as a real project's do.
  const root = tempDir('vantrel-saves-');
  for (let i = 0; i < 200; i++) writeFileSync(join(root, `other${i}.txt`), 'x');
  const moved = await call('/api/fs/chdir', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: root }),
    signal: AbortSignal.timeout(REQUEST_MS),
  });
  assert.equal(moved.status, 200, moved.text);
  const until = Date.now() + WORK_MS;
  const failures = [];
  let trees = 0;
  let saves = 0;
  const saver = async (s) => {
    for (let k = 0; Date.now() < until; k++) {
      const reply = await call('/api/fs/write', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ path: `saved${s}.txt`, content: `saver ${s} save ${k}\n` }),
        signal: AbortSignal.timeout(REQUEST_MS),
      });
      assert.equal(reply.status, 200, reply.text);
      saves++;
    }
  };
  const reader = async () => {
    while (Date.now() < until) {
      const tree = await call('/api/fs/tree', { signal: AbortSignal.timeout(REQUEST_MS) });
      if (tree.status !== 200) failures.push(`${tree.status} ${tree.text.slice(0, 200)}`);
      trees++;
    }
  };
  await Promise.all([0, 1, 2, 3].map(saver).concat([reader(), reader()]));
  t.diagnostic(`${saves} saves, ${trees} trees, ${failures.length} failed trees`);
  assert.deepEqual(failures.slice(0, 3), []);
});

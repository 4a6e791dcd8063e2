// The file endpoints: tree, read, write, home, browse, change root, make folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, statSync, chmodSync, symlinkSync,
  lstatSync, rmSync, readlinkSync,
} from 'node:fs';
import { join } from 'node:path';
import net from 'node:net';
import { startAgent, call, post, fetchAgent, withBytes, tempDir, WINDOWS } from './agent.mjs';

const sep = WINDOWS ? '\\' : '/';
let agent;
let project;

function makeProject() {
  const root = tempDir('vantrel-files-');
  mkdirSync(join(root, 'src'));
  writeFileSync(join(root, 'src', 'app.js'), 'console.log(1);\n');
  mkdirSync(join(root, 'empty'));
  mkdirSync(join(root, 'lib', 'node_modules', 'x'), { recursive: true });
  writeFileSync(join(root, 'lib', 'index.js'), '');
  mkdirSync(join(root, 'node_modules', 'pkg'), { recursive: true });
  mkdirSync(join(root, '.git'));
  writeFileSync(join(root, '.env'), 'secret');
  writeFileSync(join(root, 'Zeta.txt'), 'Z');
  writeFileSync(join(root, 'alpha.txt'), 'alpha');
  writeFileSync(join(root, 'page.html'), '<!DOCTYPE html><html><body>hi</body></html>');
  writeFileSync(join(root, 'blob.bin'), Buffer.from([0, 1, 2, 3, 0xff]));
  writeFileSync(join(root, 'latin1.txt'), Buffer.from([0x63, 0x61, 0x66, 0xe9]));
  return root;
}

before(async () => {
  project = makeProject();
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

test('tree: sorted by bytes, hidden names and node_modules left out, empty folders without children', async () => {
  const reply = await call('/api/fs/tree');
  assert.equal(reply.status, 200);
  const size = (p) => statSync(join(project, p)).size;
  const dir = (name, children) => {
    // Windows listings report no size for folders.
    const node = { name, path: name.split('/').pop() === name ? name : name, is_dir: true, size: WINDOWS ? 0 : size(name) };
    return children ? { ...node, children } : node;
  };
  const file = (path) => ({ name: path.split('/').pop(), path, is_dir: false, size: size(path) });
  const expected = [
    file('Zeta.txt'),
    file('alpha.txt'),
    file('blob.bin'),
    dir('empty'),
    file('latin1.txt'),
    { ...dir('lib'), children: [file('lib/index.js')] },
    file('page.html'),
    { ...dir('src'), children: [file('src/app.js')] },
  ];
  assert.deepEqual(JSON.parse(reply.text), expected);
  // Key order is the record's own order.
  assert.ok(reply.text.startsWith('[{"name":"Zeta.txt","path":"Zeta.txt","is_dir":false,"size":1}'), reply.text);
});

test('tree of a root with only hidden folders and node_modules is null', async () => {
  const root = tempDir();
  mkdirSync(join(root, '.git'));
  mkdirSync(join(root, 'node_modules'));
  assert.equal((await post('/api/fs/chdir', { path: root })).status, 200);
  try {
    assert.equal((await call('/api/fs/tree')).text, 'null\n');
  } finally {
    await post('/api/fs/chdir', { path: project });
  }
});

test('tree with hidden=1: dot entries at every depth, never .git; the default reply unchanged', async () => {
  const root = tempDir('vantrel-dots-');
  mkdirSync(join(root, '.git'));
  writeFileSync(join(root, '.git', 'config'), '');
  writeFileSync(join(root, '.env'), 'secret');
  mkdirSync(join(root, '.github', 'workflows'), { recursive: true });
  writeFileSync(join(root, '.github', 'workflows', 'ci.yml'), 'on: push\n');
  mkdirSync(join(root, 'sub'));
  writeFileSync(join(root, 'sub', '.git'), 'gitdir: ../.git/modules/sub\n');
  writeFileSync(join(root, 'sub', '.eslintrc'), '{}');
  mkdirSync(join(root, 'node_modules', '.bin'), { recursive: true });
  assert.equal((await post('/api/fs/chdir', { path: root })).status, 200);
  const paths = (nodes) => (nodes ?? []).flatMap((node) => [node.path, ...paths(node.children)]);
  try {
    const listed = ['.env', '.github', '.github/workflows', '.github/workflows/ci.yml', 'sub', 'sub/.eslintrc'];
    for (const [query, want] of [['', ['sub']], ['?hidden=0', ['sub']], ['?hidden=1', listed], ['?hidden=1&hidden=0', listed]]) {
      const reply = await call('/api/fs/tree' + query);
      assert.equal(reply.status, 200, query);
      assert.deepEqual(paths(JSON.parse(reply.text)), want, query);
    }
    for (const value of ['yes', '', 'true', '2']) {
      const reply = await call('/api/fs/tree?hidden=' + value);
      assert.deepEqual([reply.status, reply.text], [400, 'hidden takes 1 or 0\n'], value);
    }
    rmSync(join(root, '.env'));
    rmSync(join(root, '.github'), { recursive: true });
    rmSync(join(root, 'sub'), { recursive: true });
    assert.equal((await call('/api/fs/tree?hidden=1')).text, 'null\n');
  } finally {
    await post('/api/fs/chdir', { path: project });
  }
});

test('read: bytes as stored, sniffed type, errors', async () => {
  const cases = [
    { path: 'src/app.js', status: 200, type: 'text/plain; charset=utf-8' },
    { path: 'src\\..\\alpha.txt', status: WINDOWS ? 200 : 500, file: 'alpha.txt', missing: !WINDOWS },
    { path: 'page.html', status: 200, type: 'text/html; charset=utf-8' },
    { path: 'blob.bin', status: 200, type: 'application/octet-stream' },
    { path: 'latin1.txt', status: 200, type: 'text/plain; charset=utf-8' },
    { path: '/alpha.txt', status: 200, file: 'alpha.txt' },
    { path: './src/../alpha.txt', status: 200, file: 'alpha.txt' },
    // The joined path is the agent's own spelling: on Windows every separator becomes "\".
    // A missing file keeps its 500 and the system's words, and is marked so by a header.
    { path: 'missing.txt', status: 500, text: `open ${WINDOWS ? project.replaceAll('/', sep) : project}${sep}missing.txt: `, missing: true },
    { path: 'nowhere/x.txt', status: 500, missing: true },
    { path: 'alpha.txt/x', status: 500, missing: true },
    { path: 'src', status: 500 },
    { path: '', status: 400, text: 'missing path\n' },
    { path: null, status: 400, text: 'missing path\n' },
  ];
  for (const c of cases) {
    const url = c.path === null ? '/api/fs/read' : `/api/fs/read?path=${encodeURIComponent(c.path)}`;
    const { response, body } = await fetchAgent(url, {}, withBytes);
    assert.equal(response.status, c.status, String(c.path));
    if (c.status === 200) {
      assert.deepEqual(body, readFileSync(join(project, c.file ?? c.path)), String(c.path));
      if (c.type) assert.equal(response.headers.get('content-type'), c.type, String(c.path));
    } else {
      assert.equal(response.headers.get('content-type'), 'text/plain; charset=utf-8');
      assert.equal(response.headers.get('x-vantrel-failure'), c.missing ? 'missing' : null, String(c.path));
      if (c.text) assert.ok(body.toString().startsWith(c.text), `${c.path}: ${body}`);
      assert.ok(body.toString().endsWith('\n'));
    }
  }
});

test('write: creates, replaces, keeps bytes exactly', async () => {
  const cases = [
    { path: 'new.txt', content: 'line\r\nnext' },
    { path: 'src/app.js', content: '' },
    { path: 'unicode.txt', content: 'Música 日本語 🦊 <&>' },
    { path: '/abs.txt', file: 'abs.txt', content: 'relative to the root' },
  ];
  for (const c of cases) {
    const reply = await post('/api/fs/write', { path: c.path, content: c.content });
    assert.equal(reply.status, 200, c.path);
    assert.equal(reply.text, '{"status":"success"}\n');
    assert.equal(readFileSync(join(project, c.file ?? c.path), 'utf8'), c.content);
  }
  assert.equal(statSync(join(project, 'new.txt')).mode & 0o777, 0o644);
  assert.deepEqual(readdirSync(project).filter((n) => n.includes('vantrel')), [], 'no temporary file left');
});

test('write: refusals keep the old contents', async () => {
  writeFileSync(join(project, 'locked.txt'), 'old');
  chmodSync(join(project, 'locked.txt'), 0o444);
  const cases = [
    { label: 'missing parent folder', path: 'nowhere/b.txt', status: 500 },
    { label: 'over a folder', path: 'src', status: 500 },
    { label: 'empty path is the root itself', path: '', status: 500 },
    { label: 'read-only file', path: 'locked.txt', status: 500, keeps: 'old' },
  ];
  for (const c of cases) {
    const reply = await post('/api/fs/write', { path: c.path, content: 'new' });
    assert.equal(reply.status, c.status, c.label);
    assert.ok(reply.text.endsWith('\n'), c.label);
    if (c.keeps) assert.equal(readFileSync(join(project, c.path), 'utf8'), c.keeps, c.label);
  }
  assert.ok(!existsSync(join(project, 'nowhere')));
  assert.deepEqual(readdirSync(project).filter((n) => n.includes('vantrel')), [], 'no temporary file left');
});

test('write: permission bits stay and a link stays a link', { skip: WINDOWS && 'POSIX modes and links' }, async () => {
  writeFileSync(join(project, 'script.sh'), 'old');
  chmodSync(join(project, 'script.sh'), 0o755);
  assert.equal((await post('/api/fs/write', { path: 'script.sh', content: 'new' })).status, 200);
  assert.equal(statSync(join(project, 'script.sh')).mode & 0o777, 0o755);

  writeFileSync(join(project, 'target.txt'), 'old');
  symlinkSync('target.txt', join(project, 'link.txt'));
  assert.equal((await post('/api/fs/write', { path: 'link.txt', content: 'through' })).status, 200);
  assert.ok(lstatSync(join(project, 'link.txt')).isSymbolicLink());
  assert.equal(readFileSync(join(project, 'target.txt'), 'utf8'), 'through');
});

// Waits for check() to hold, polling; fails naming what it waited for after limitMs.
async function waitUntil(label, check, limitMs = 10000) {
  const end = Date.now() + limitMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`waited ${limitMs / 1000} s for ${label}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const temporaries = (name) => readdirSync(project).filter((n) => n.startsWith(`.${name}.vantrel-`));

test('write: keys in any order, repeated keys and large contents land whole', async () => {
  const big = 'x\\y"z\u00e9'.repeat(300000);  // escapes throughout, beyond what is kept in memory
  const cases = [
    { label: 'contents before the path', body: { content: 'first', path: 'order.txt' }, file: 'order.txt', content: 'first' },
    { label: 'large contents before the path', body: `{"content":${JSON.stringify(big)},"path":"spooled.txt"}`, file: 'spooled.txt', content: big },
    { label: 'large contents after the path', body: { path: 'direct.txt', content: big }, file: 'direct.txt', content: big },
    { label: 'the path given again after the contents', body: '{"path":"first.txt","content":"moved","path":"second.txt"}', file: 'second.txt', content: 'moved' },
    { label: 'the contents given again', body: '{"path":"again.txt","content":"one","content":"two"}', file: 'again.txt', content: 'two' },
    { label: 'no contents', body: { path: 'none.txt' }, file: 'none.txt', content: '' },
  ];
  for (const c of cases) {
    const reply = await post('/api/fs/write', c.body);
    assert.equal(reply.status, 200, `${c.label}: ${reply.text}`);
    assert.equal(readFileSync(join(project, c.file), 'utf8'), c.content, c.label);
  }
  assert.ok(!existsSync(join(project, 'first.txt')), 'the first path of a repeated key is not written');
  assert.deepEqual(readdirSync(project).filter((n) => n.includes('vantrel')), [], 'no temporary file left');
});

test('write: a body that fails to decode after its contents began keeps the old file', async () => {
  writeFileSync(join(project, 'kept.txt'), 'old');
  writeFileSync(join(project, 'kept-locked.txt'), 'old');
  chmodSync(join(project, 'kept-locked.txt'), 0o444);
  const cases = [
    { label: 'invalid escape late in the contents', body: `{"path":"kept.txt","content":"${'a'.repeat(200000)}\\q"}`, status: 400 },
    { label: 'body cut short', body: `{"path":"kept.txt","content":"${'a'.repeat(200000)}`, status: 400 },
    { label: 'contents of the wrong kind later', body: '{"path":"kept.txt","content":"new","content":5}', status: 400 },
    { label: 'read-only target named after the contents', body: '{"content":"new","path":"kept-locked.txt"}', status: 500, file: 'kept-locked.txt' },
  ];
  for (const c of cases) {
    const reply = await post('/api/fs/write', c.body);
    assert.equal(reply.status, c.status, `${c.label}: ${reply.text}`);
    assert.equal(readFileSync(join(project, c.file ?? 'kept.txt'), 'utf8'), 'old', c.label);
  }
  assert.deepEqual(readdirSync(project).filter((n) => n.includes('vantrel')), [], 'no temporary file left');
});

// A save holds the file it replaces until the reply is out, then lets it go on another
// thread: the old contents must not stay held (their disk space never given back).
test('write: the contents a save replaced are let go', { skip: (WINDOWS || !existsSync('/proc/self/fd')) && 'read from /proc' }, async () => {
  const file = join(project, 'replaced.bin');
  writeFileSync(file, Buffer.alloc(3 << 20, 'o'));
  // 3 MiB: beyond the step at which a save's file is written out while it comes.
  for (const content of ['n'.repeat(3 << 20), 'small']) {
    const reply = await post('/api/fs/write', { path: 'replaced.bin', content });
    assert.equal(reply.status, 200, reply.text);
    assert.equal(readFileSync(file, 'utf8'), content);
  }
  const fds = `/proc/${agent.proc.pid}/fd`;
  const held = () => readdirSync(fds).filter((fd) => {
    try { return readlinkSync(join(fds, fd)).startsWith(file); } catch { return false; }
  });
  await waitUntil('the agent to let go of the replaced contents', () => held().length === 0);
});

test('write: a client gone in the middle of the body leaves the old file and nothing else', async () => {
  writeFileSync(join(project, 'halfway.txt'), 'old');
  const socket = net.connect(8080, '127.0.0.1');
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  const start = '{"path":"halfway.txt","content":"';
  socket.write(['POST /api/fs/write HTTP/1.1', 'Host: localhost:8080', 'Content-Type: application/json',
    `Content-Length: ${start.length + 10000000}`, '', start + 'n'.repeat(100000)].join('\r\n'));
  await waitUntil('the temporary file of the write under way', () => temporaries('halfway.txt').length === 1);
  socket.destroy();
  await waitUntil('the temporary file to be removed', () => temporaries('halfway.txt').length === 0);
  assert.equal(readFileSync(join(project, 'halfway.txt'), 'utf8'), 'old');
});

test('home, change root and browse', async () => {
  const home = JSON.parse((await call('/api/fs/home')).text);
  assert.deepEqual(Object.keys(home), ['current', 'home', 'separator', 'shell']);
  assert.equal(home.current, project);
  assert.equal(home.home, agent.home);
  assert.equal(home.separator, sep);
  // The interpreter the command route hands a line to, for the studio to split it as that one does.
  assert.equal(home.shell, WINDOWS ? 'cmd' : 'sh');

  // The root is kept exactly as sent, not cleaned.
  const spelled = project + '/src/..';
  const changed = await post('/api/fs/chdir', { path: spelled });
  assert.equal(changed.text, JSON.stringify({ path: spelled, status: 'ok' }) + '\n');
  assert.equal(JSON.parse((await call('/api/fs/home')).text).current, spelled);
  assert.match(agent.stdout(), new RegExp(`📂 Changed project root to: ${spelled.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\n`));

  for (const bad of ['', join(project, 'alpha.txt'), join(project, 'missing')]) {
    const reply = await post('/api/fs/chdir', { path: bad });
    assert.equal(reply.status, 400, bad);
    assert.equal(reply.text, 'Invalid directory\n');
  }
  assert.equal(JSON.parse((await call('/api/fs/home')).text).current, spelled, 'root unchanged after refusals');
  await post('/api/fs/chdir', { path: project });

  const browse = JSON.parse((await call(`/api/fs/browse?path=${encodeURIComponent(project)}`)).text);
  assert.deepEqual(Object.keys(browse), ['current', 'entries', 'parent']);
  assert.equal(browse.current, project);
  assert.equal(browse.parent, project.slice(0, project.lastIndexOf('/')) || '/');
  const names = browse.entries.map((e) => e.name);
  assert.ok(names.includes('node_modules') && !names.includes('.git') && !names.includes('.env'));
  for (const e of browse.entries) {
    assert.equal(e.path, `${project}/${e.name}`);
    assert.equal(e.children, undefined);
  }

  const empty = tempDir();
  assert.equal((await call(`/api/fs/browse?path=${encodeURIComponent(empty)}`)).text,
    JSON.stringify({ current: empty, entries: null, parent: empty.slice(0, empty.lastIndexOf('/')) }) + '\n');

  mkdirSync(join(agent.homeDir, 'Documents'), { recursive: true });
  const homeList = JSON.parse((await call('/api/fs/browse')).text);
  assert.equal(homeList.current, agent.home);
  assert.ok(homeList.entries.some((e) => e.name === 'Documents' && e.is_dir));

  const missing = await call(`/api/fs/browse?path=${encodeURIComponent(join(project, 'missing'))}`);
  assert.equal(missing.status, 500);
  assert.ok(missing.text.startsWith(`open ${join(project, 'missing')}: `), missing.text);
});

test('browse: the root folder is its own parent', { skip: WINDOWS && 'the Windows form, a drive root, is in paths.test.mjs' }, async () => {
  const root = JSON.parse((await call('/api/fs/browse?path=/')).text);
  assert.equal(root.parent, '/');
});

test('make folder: with parents, again, and over a file', async () => {
  const deep = join(project, 'made', 'a', 'b');
  const first = await post('/api/fs/mkdir', { path: deep });
  assert.equal(first.text, JSON.stringify({ path: deep, status: 'ok' }) + '\n');
  assert.ok(statSync(deep).isDirectory());
  const again = await post('/api/fs/mkdir', { path: deep });
  assert.equal(again.status, 200);
  const printed = agent.stdout().split('\n').filter((l) => l === `📁 Created directory: ${deep}`);
  assert.equal(printed.length, 2);
  const overFile = await post('/api/fs/mkdir', { path: join(project, 'alpha.txt', 'x') });
  assert.equal(overFile.status, 500);
  assert.ok(overFile.text.startsWith('mkdir '), overFile.text);
  // A failure deep down leaves none of the parents it made on the way.
  const tooLong = await post('/api/fs/mkdir', { path: join(project, 'p1', 'p2', 'p'.repeat(300)) });
  assert.equal(tooLong.status, 500);
  assert.ok(!existsSync(join(project, 'p1')), 'p1 was left behind');
});

test('a root that disappears gives 500 for its routes and nothing else breaks', async () => {
  const doomed = tempDir();
  await post('/api/fs/chdir', { path: doomed });
  rmSync(doomed, { recursive: true });
  try {
    const tree = await call('/api/fs/tree');
    assert.equal(tree.status, 500);
    assert.ok(tree.text.startsWith(`open ${doomed}: `), tree.text);
    assert.equal((await call('/api/fs/read?path=a.txt')).status, 500);
    assert.equal((await post('/api/fs/write', { path: 'a.txt', content: '' })).status, 500);
    assert.equal((await call('/api/fs/home')).status, 200);
  } finally {
    await post('/api/fs/chdir', { path: project });
  }
});

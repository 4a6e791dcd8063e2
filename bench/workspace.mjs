// The workspace's two targets, each beside its reference in the same run:
//   git: GET /api/git/status of a 100,000-file repository with 100 changed files
//        beside `git status --porcelain=v2` run directly (target: at most 1.2×);
//   terminal: `seq 1 1000000` through the terminal socket, until its last line has
//        arrived, beside the same command on a plain pseudo-terminal read by `script`
//        (target: at most 1.5×); and a key's echo through the socket (target 10 ms)
//        beside the same key's echo from a plain pseudo-terminal running sh (python's pty).
// Usage (inside `unshare --net`, loopback up; the port is fixed):
//   node bench/workspace.mjs BINARY [ROUNDS]
//   node bench/workspace.mjs BINARY ROUNDS git FILES    (the git row alone, on a repository
//        of FILES files in bench/out/git-FILES, as "gitstatusFILES." lines: the cost curve)
// Prints results.txt lines: "ROW.agent MS", "ROW.REFERENCE MS", "ROW.load START END"
// (the one-minute load average at the row's start and end).
// The repository is made once in bench/out/git-100k (a minute or so).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { openSocket } from '../tests/http/web_socket.mjs';

const [binary, roundsText = '7', only = '', filesText = '100000'] = process.argv.slice(2);
const ROUNDS = Number(roundsText);
const FILES = Number(filesText);
const sizeName = FILES >= 1000000 ? FILES / 1000000 + 'm' : FILES / 1000 + 'k';
const repo = join(new URL('.', import.meta.url).pathname, 'out', 'git-' + sizeName);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function makeRepository() {
  if (existsSync(join(repo, '.git'))) return;
  console.error('making', repo);
  for (let folder = 0; folder < FILES / 100; folder++) {
    const dir = join(repo, 'src', 'd' + folder);
    mkdirSync(dir, { recursive: true });
    for (let file = 0; file < 100; file++) writeFileSync(join(dir, `f${file}.txt`), `file ${folder}/${file}\n`);
  }
  const git = (...args) => execFileSync('git', ['-C', repo, ...args], { stdio: 'ignore', maxBuffer: 1 << 30 });
  git('init', '-q');
  git('config', 'user.name', 'Bench');
  git('config', 'user.email', 'bench@example.com');
  git('add', '-A');
  git('commit', '-q', '-m', 'all');
  // 100 changed files, spread over the folders.
  for (let i = 0; i < 100; i++) writeFileSync(join(repo, 'src', 'd' + (i * FILES) / 10000, 'f0.txt'), 'changed\n');
}

// The same key's echo from a plain pseudo-terminal running sh, read as the socket's client reads.
const plainEcho = `
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execvp('sh', ['sh'])
time.sleep(0.3)
os.read(fd, 65536)
times = []
for i in range(int(sys.argv[1])):
    key = bytes([97 + i % 26])
    start = time.perf_counter()
    os.write(fd, key)
    got = b''
    while key not in got:
        if not select.select([fd], [], [], 10)[0]: sys.exit('no echo')
        got += os.read(fd, 4096)
    times.append((time.perf_counter() - start) * 1000)
os.write(fd, b'\\x15exit\\r')
times.sort()
print(times[len(times) // 2])
`;

const timeOf = async (act) => {
  const start = process.hrtime.bigint();
  await act();
  return Number(process.hrtime.bigint() - start) / 1e6;
};

async function startAgent(folder) {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-home-'));
  const agent = spawn(binary, [folder], {
    env: { PATH: process.env.PATH, HOME: home, VANTREL_NO_BROWSER: '1', SHELL: '/bin/sh' }, stdio: 'ignore',
  });
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch('http://localhost:8080/api/start-folder', { headers: { Origin: 'http://localhost:8080' } })).ok) return agent;
    } catch {}
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the agent did not start');
}

async function gitRows() {
  makeRepository();
  const agent = await startAgent(repo);
  const direct = [];
  const route = [];
  for (let round = 0; round < ROUNDS; round++) {
    direct.push(await timeOf(() => spawnSync('git', ['status', '--porcelain=v2'], { cwd: repo, stdio: 'ignore' })));
    route.push(await timeOf(async () => {
      const reply = await fetch('http://localhost:8080/api/git/status', { headers: { Origin: 'http://localhost:8080' } });
      const status = await reply.json();
      if (status.entries.length !== 100) throw new Error('expected 100 changes, got ' + status.entries.length);
    }));
  }
  agent.kill();
  await new Promise((resolve) => agent.on('exit', resolve));
  return [[FILES === 100000 ? 'gitstatus' : 'gitstatus' + sizeName, median(route), 'git', median(direct)]];
}

// The socket's binary output until `marker` shows; resolves with the time taken.
async function until(peer, marker) {
  let tail = '';
  for (;;) {
    const frame = await peer.next(60000);
    if (!frame) throw new Error('closed');
    if (frame.opcode !== 2) continue;
    tail = (tail + frame.data.toString('latin1')).slice(-200);
    if (tail.includes(marker)) return;
  }
}

async function terminalRows() {
  const folder = mkdtempSync(join(tmpdir(), 'vantrel-bench-term-'));
  const agent = await startAgent(folder);
  const direct = [];
  const socket = [];
  const echoes = [];
  const loadBefore = loadavg()[0];
  const { peer } = await openSocket('/api/terminal/socket?cols=120&rows=40', { Origin: 'http://localhost:8080' });
  const input = (data) => peer.send(JSON.stringify({ type: 'input', data }));
  input('stty -echo; PS1=""\r');
  await new Promise((resolve) => setTimeout(resolve, 300));
  for (let round = 0; round < ROUNDS; round++) {
    direct.push(await timeOf(() => spawnSync('script', ['-qfec', 'seq 1 1000000', '/dev/null'], { stdio: ['ignore', 'ignore', 'ignore'] })));
    socket.push(await timeOf(async () => {
      input('seq 1 1000000; echo "done-$((40+2))"\r');
      await until(peer, 'done-42');
    }));
  }
  const loadAfterSeq = loadavg()[0];
  input('stty echo\r');
  await new Promise((resolve) => setTimeout(resolve, 300));
  // Only what the keys bring back from here on.
  peer.frames.length = 0;
  for (let i = 0; i < 50; i++) {
    const key = String.fromCharCode(97 + (i % 26));
    echoes.push(await timeOf(async () => {
      input(key);
      await until(peer, key);
    }));
  }
  input('\u0015');
  peer.socket.destroy();
  agent.kill();
  await new Promise((resolve) => agent.on('exit', resolve));
  const plain = spawnSync('python3', ['-c', plainEcho, '50'], { encoding: 'utf8', timeout: 60000 });
  if (plain.status !== 0) throw new Error('the plain pseudo-terminal: ' + plain.stderr);
  return [
    ['termseq', median(socket), 'script', median(direct), loadBefore, loadAfterSeq],
    ['termecho', median(echoes), 'pty', Number(plain.stdout)],
  ];
}

// Each row with the load average at its start and end.
async function withLoad(rowsOf) {
  const start = loadavg()[0];
  const rows = await rowsOf();
  const end = loadavg()[0];
  return rows.map(([key, agentMs, referenceName, referenceMs, rowStart = start, rowEnd = end]) =>
    [key, agentMs, referenceName, referenceMs, rowStart, rowEnd]);
}

const rows = [...await withLoad(gitRows), ...(only === 'git' ? [] : await withLoad(terminalRows))];
for (const [key, agentMs, referenceName, referenceMs, start, end] of rows) {
  console.log(`${key}.agent ${agentMs.toFixed(3)}`);
  console.log(`${key}.${referenceName} ${referenceMs.toFixed(3)}`);
  console.log(`${key}.load ${start.toFixed(2)} ${end.toFixed(2)}`);
}
process.exit(0);

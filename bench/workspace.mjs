// The workspace's two targets, each beside its reference in the same run:
//   git: GET /api/git/status of a 100,000-file repository with 100 changed files
//        beside `git status --porcelain=v2` run directly (target: at most 1.2×);
//   terminal: `seq 1 1000000` through the terminal socket, until its last line has
//        arrived, beside the same command on a plain pseudo-terminal read by `script`
//        (target: at most 1.5×); and a key's echo through the socket (target 10 ms).
// Usage (inside `unshare --net`, loopback up; the port is fixed):
//   node bench/workspace.mjs BINARY [ROUNDS]
// The repository is made once in bench/out/git-100k (a minute or so).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { openSocket } from '../tests/http/web_socket.mjs';

const [binary, roundsText = '7'] = process.argv.slice(2);
const ROUNDS = Number(roundsText);
const repo = join(new URL('.', import.meta.url).pathname, 'out', 'git-100k');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function makeRepository() {
  if (existsSync(join(repo, '.git'))) return;
  console.error('making', repo);
  for (let folder = 0; folder < 1000; folder++) {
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
  for (let i = 0; i < 100; i++) writeFileSync(join(repo, 'src', 'd' + i * 10, 'f0.txt'), 'changed\n');
}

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
  return [['git status (100k files, 100 changed)', median(route), median(direct), 1.2]];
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
  return [
    ['terminal: seq 1 1000000 shown', median(socket), median(direct), 1.5],
    ['terminal: a key\'s echo (ms)', median(echoes), 10, null],
  ];
}

const rows = [...await gitRows(), ...await terminalRows()];
console.log('figure | agent ms | reference ms | ratio | target');
for (const [name, agentMs, referenceMs, target] of rows) {
  const ratio = target === null ? '' : (agentMs / referenceMs).toFixed(2);
  console.log(`${name} | ${agentMs.toFixed(1)} | ${target === null ? '≤ ' + referenceMs : referenceMs.toFixed(1)} | ${ratio} | ${target ?? ''}`);
}
process.exit(0);

// The checkpoint journal's costs, each beside its reference in the same rounds:
// - a command with nothing changed, recorded (the project's metadata before and after)
//   and not, beside `find` over the same tree;
// - the same with 100 files changed by the command;
// - the journal's growth on disk for a 10-step run rewriting one 1 MB file;
// - a 1 MB save recorded and not.
// Starts its own agent (a private home, so the journal is its own) on PROJECT; prints
// "checkpoints.<figure> value" lines. Usage: node bench/checkpoints.mjs AGENT PROJECT ROUNDS [scan PREFIX]
// With "scan", only the command's before-and-after beside find, as "PREFIX.<figure>" lines
// (the cost curve's other project sizes).
import { spawn, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [agentBinary, project, roundsText = '5', only = '', prefix = 'checkpoints'] = process.argv.slice(2);
const rounds = Number(roundsText);
const LIMIT_MS = 60000;
const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-journal-'));
const scratch = join(project, 'checkpoint-bench');

function request(path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const data = Buffer.from(body);
    const started = performance.now();
    const req = http.request({
      host: '127.0.0.1', port: 8080, path, method: 'POST', timeout: LIMIT_MS,
      headers: { 'Content-Type': 'application/json', 'Content-Length': data.length, ...headers },
    }, (response) => {
      response.resume();
      response.on('end', () => {
        if (response.statusCode !== 200) reject(new Error(`${path}: status ${response.statusCode}`));
        else resolve(performance.now() - started);
      });
    });
    req.on('timeout', () => req.destroy(new Error(path + ' did not answer within ' + LIMIT_MS + ' ms')));
    req.on('error', reject);
    req.end(data);
  });
}

// The timeline: answered once the journal has recorded every change asked of it.
function settled() {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: 8080, path: '/api/checkpoints/timeline?conversation=bench', timeout: LIMIT_MS }, (r) => {
      r.resume();
      r.on('end', () => (r.statusCode === 200 ? resolve() : reject(new Error('timeline: status ' + r.statusCode))));
    }).on('error', reject).on('timeout', function () { this.destroy(new Error('the timeline did not answer')); });
  });
}

async function waitForAgent() {
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      await new Promise((resolve, reject) => {
        http.get({ host: '127.0.0.1', port: 8080, path: '/.well-known/agent-card.json', timeout: 1000 }, (r) => { r.resume(); r.on('end', resolve); })
          .on('error', reject).on('timeout', function () { this.destroy(new Error('timeout')); });
      });
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// find over the same tree: plain (names only, from the listings), and printing the
// metadata the journal compares (size, modification time, inode, mode), as the tree
// row's find prints sizes.
function timedFind(...printing) {
  const started = performance.now();
  const result = spawnSync('find', [project, ...printing], { stdio: ['ignore', 'ignore', 'inherit'], timeout: LIMIT_MS });
  if (result.status !== 0) throw new Error('find failed');
  return performance.now() - started;
}

function bytesUnder(folder) {
  let total = 0;
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    total += entry.isDirectory() ? bytesUnder(path) : statSync(path).size;
  }
  return total;
}

const journal = join(home, '.config', 'vantrel', 'journal');
let runCount = 0;
const mark = (step = 1) => ({ 'X-Vantrel-Step': `bench/r${runCount}/${step}` });
const run = (text, marked) => { if (marked) runCount += 1; return request('/api/exec/run', JSON.stringify({ command: text }), marked ? mark() : {}); };
const save = (path, content, headers = {}) => request('/api/fs/write', JSON.stringify({ path, content }), headers);

mkdirSync(scratch, { recursive: true });
for (let i = 0; i < 100; i++) writeFileSync(join(scratch, `f${i}.txt`), 'start\n');
const agent = spawn(agentBinary, [project], { env: { PATH: process.env.PATH, HOME: home, QUORVEN_NO_BROWSER: '1' }, stdio: 'ignore' });
try {
  await waitForAgent();
  const change100 = 'i=0; while [ $i -lt 100 ]; do echo "$$ $i" > checkpoint-bench/f$i.txt; i=$((i + 1)); done';
  // One of each first: the system's caches warm, the journal holds the 100 files.
  timedFind();
  await run('true', true);
  await run(change100, true);
  const figures = { find: [], findStat: [], plain: [], marked: [], plain100: [], marked100: [] };
  for (let round = 0; round < rounds; round++) {
    figures.find.push(timedFind());
    figures.findStat.push(timedFind('-printf', '%P\t%s\t%T@\t%i\t%m\n'));
    figures.plain.push(await run('true', false));
    figures.marked.push(await run('true', true));
    figures.plain100.push(await run(change100, false));
    figures.marked100.push(await run(change100, true));
  }
  const m = Object.fromEntries(Object.entries(figures).map(([key, values]) => [key, median(values)]));
  console.log(`${prefix}.find_ms ${m.find.toFixed(2)}`);
  console.log(`${prefix}.find_stat_ms ${m.findStat.toFixed(2)}`);
  console.log(`${prefix}.compare_ms ${(m.marked - m.plain).toFixed(2)}`);
  console.log(`${prefix}.compare100_ms ${(m.marked100 - m.plain100).toFixed(2)}`);
  if (only !== 'scan') {
    // Ten steps of one run, each rewriting the same 1 MB file (10^6 bytes of text).
    const megabyte = () => randomBytes(750000).toString('base64');
    writeFileSync(join(scratch, 'big.txt'), megabyte());
    await settled();
    const before = bytesUnder(journal);
    runCount += 1;
    for (let step = 1; step <= 10; step++) await save('checkpoint-bench/big.txt', megabyte(), mark(step));
    await settled();
    console.log(`checkpoints.ten_steps_bytes ${bytesUnder(journal) - before}`);

    const plainSaves = [];
    const markedSaves = [];
    for (let round = 0; round < Math.max(10, rounds * 4); round++) {
      plainSaves.push(await save('checkpoint-bench/plain.txt', megabyte()));
      runCount += 1;
      markedSaves.push(await save('checkpoint-bench/marked.txt', megabyte(), mark()));
    }
    console.log(`checkpoints.save_ms ${median(plainSaves).toFixed(2)}`);
    console.log(`checkpoints.save_marked_ms ${median(markedSaves).toFixed(2)}`);
  }
} finally {
  agent.kill('SIGKILL');
  rmSync(scratch, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}

// The streamed command route's delay: a child prints the wall clock (date +%s%N)
// at spaced moments; the client notes its own clock when each line arrives. Beside
// it, the same child run by this script with its output read straight from a pipe:
// the floor of the method (process start of date, this script's event loop).
// Prints "stream.<figure> median p95 lines" lines, in milliseconds.
// Usage: node bench/exec_stream.mjs ROUNDS     (an agent answers on 127.0.0.1:8080)
import { spawn } from 'node:child_process';
import http from 'node:http';

const rounds = Number(process.argv[2] ?? '5');
const LINES = 40;
const LIMIT_MS = 30000;
const script = `i=0; while [ $i -lt ${LINES} ]; do date +%s%N; sleep 0.02; i=$((i + 1)); done`;

const nowNs = () => (performance.timeOrigin + performance.now()) * 1e6;
const delayOf = (text, atNs) => text.split('\n').filter(Boolean).map((stamp) => (atNs - Number(stamp)) / 1e6);

function throughAgent() {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify({ command: script });
    const delays = [];
    const request = http.request({
      host: '127.0.0.1', port: 8080, path: '/api/exec/stream', method: 'POST', timeout: LIMIT_MS,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    }, (response) => {
      if (response.statusCode !== 200) reject(new Error('status ' + response.statusCode));
      let pending = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        const at = nowNs();
        pending += chunk;
        const lines = pending.split('\n');
        pending = lines.pop();
        for (const line of lines) {
          const record = JSON.parse(line);
          if ('output' in record) delays.push(...delayOf(record.output, at));
        }
      });
      response.on('end', () => resolve(delays));
    });
    request.on('timeout', () => request.destroy(new Error('the streamed command did not end within ' + LIMIT_MS + ' ms')));
    request.on('error', reject);
    request.end(body);
  });
}

function direct() {
  return new Promise((resolve, reject) => {
    const child = spawn('sh', ['-c', script], { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('the direct command did not end within ' + LIMIT_MS + ' ms')); }, LIMIT_MS);
    const delays = [];
    let pending = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      const at = nowNs();
      pending += chunk;
      const cut = pending.lastIndexOf('\n') + 1;
      delays.push(...delayOf(pending.slice(0, cut), at));
      pending = pending.slice(cut);
    });
    child.on('exit', () => { clearTimeout(timer); resolve(delays); });
  });
}

const quantile = (values, q) => { const s = [...values].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
const all = { agent: [], direct: [] };
for (let round = 0; round < rounds; round++) {
  for (const which of round % 2 ? ['direct', 'agent'] : ['agent', 'direct']) {
    all[which].push(...(await (which === 'agent' ? throughAgent() : direct())));
  }
}
for (const [name, delays] of Object.entries(all)) {
  if (delays.length < rounds * LINES) throw new Error(`${name}: ${delays.length} lines of ${rounds * LINES}`);
  console.log(`stream.${name}_delay_ms ${quantile(delays, 0.5).toFixed(3)} ${quantile(delays, 0.95).toFixed(3)} ${delays.length}`);
}

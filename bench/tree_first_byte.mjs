// The time from a tree request to the first bytes of its body (not its head), and
// to its end, over a fresh connection each round. Prints
// "treefirst<LABEL>.first_ms median min" and "treefirst<LABEL>.total_ms median min".
// Usage: node bench/tree_first_byte.mjs LABEL ROUNDS   (an agent answers on 127.0.0.1:8080)
import http from 'node:http';

const [label, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? '5');
const LIMIT_MS = 120000;

function once() {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    let first = null;
    const request = http.get({ host: '127.0.0.1', port: 8080, path: '/api/fs/tree', agent: false, timeout: LIMIT_MS },
      (response) => {
        if (response.statusCode !== 200) reject(new Error('status ' + response.statusCode));
        response.on('data', () => { first ??= performance.now() - started; });
        response.on('end', () => resolve({ first, total: performance.now() - started }));
        response.on('error', reject);
      });
    request.on('timeout', () => request.destroy(new Error(`no whole tree within ${LIMIT_MS} ms`)));
    request.on('error', reject);
  });
}

const firsts = [];
const totals = [];
for (let i = 0; i < rounds; i++) {
  const { first, total } = await once();
  firsts.push(first);
  totals.push(total);
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
console.log(`treefirst${label}.first_ms ${median(firsts).toFixed(2)} ${Math.min(...firsts).toFixed(2)}`);
console.log(`treefirst${label}.total_ms ${median(totals).toFixed(2)} ${Math.min(...totals).toFixed(2)}`);

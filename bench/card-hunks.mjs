// The approval card's split of a proposed write into hunks, on a 1 MB file of
// 40,000 lines, beside GNU diff on the same two files (a process start and a
// file read included: the reference is the order of size, not a floor).
// Rounds alternate the two; medians are reported.
// Prints "hunks.<shape> studio_ms diff_ms exact hunks" lines.
// Usage: node bench/card-hunks.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { changeHunks } from '../public/studio/hunks.js';

const rounds = Number(process.argv[2] ?? '5');
const original = Array.from({ length: 40000 }, (_, i) => 'some text of line ' + i);
const changed = (change) => original.map((line, index) => change(line, index)).join('\n');
const shapes = {
  two_far_apart: changed((line, i) => (i === 100 || i === 39000 ? 'changed' : line)),
  every_100th: changed((line, i) => (i % 100 === 0 ? line + ' changed' : line)),
  every_20th_past_bound: changed((line, i) => (i % 20 === 0 ? line + ' changed' : line)),
  all_lines: changed((line) => line + '!'),
};
const before = original.join('\n');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const folder = mkdtempSync(join(tmpdir(), 'vantrel-bench-hunks-'));
try {
  writeFileSync(join(folder, 'before'), before);
  for (const [name, after] of Object.entries(shapes)) {
    writeFileSync(join(folder, 'after'), after);
    const studio = [];
    const reference = [];
    let result;
    for (let round = 0; round < rounds; round++) {
      let started = performance.now();
      result = changeHunks(before, after);
      studio.push(performance.now() - started);
      started = performance.now();
      try {
        execFileSync('diff', [join(folder, 'before'), join(folder, 'after')], { stdio: 'ignore', timeout: 60000 });
      } catch {
        // diff exits 1 when the files differ.
      }
      reference.push(performance.now() - started);
    }
    console.log(`hunks.${name} ${median(studio).toFixed(1)} ${median(reference).toFixed(1)} ${result.exact} ${result.hunks.length}`);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}

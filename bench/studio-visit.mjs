// The studio's first visits: from the navigation until the editor shows the
// project's first file, with an empty browser profile (cold), then again in the
// same browser (second visit: its cache warm), and a third time (Chromium keeps
// the compiled code of a script only once it has run it twice, so this visit is
// the first to find it). The sign-in is not part of it: the editor does not wait
// for it. Each round is one cold visit followed by the second and third.
// Prints "visit.cold_ms", "visit.warm_ms" and "visit.third_ms", each "median min runs".
// Usage: node bench/studio-visit.mjs RUNS   (VANTREL_BIN names the agent)
import { rmSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, median, startAgent } from './studio-browser.mjs';

const runs = Number(process.argv[2] || 5);
const root = mkdtempSync(join(tmpdir(), 'vantrel-bench-visit-'));
const firstFile = '<!DOCTYPE html>\n<html><body><h1>Hola</h1></body></html>\n';
writeFileSync(join(root, 'index.html'), firstFile);
const agent = await startAgent({ args: [root], home: root });

async function visit(page) {
  const start = performance.now();
  await page.goto(BASE + '/', { waitUntil: 'commit', timeout: 30000 });
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
    null, { timeout: 30000, polling: 5 });
  await page.evaluate(() => loadFile('index.html'));
  await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('Hola'),
    null, { timeout: 30000, polling: 5 });
  return performance.now() - start;
}

const cold = [];
const warm = [];
const third = [];
try {
  for (let i = 0; i < runs; i++) {
    const browser = await freshBrowser();
    try {
      cold.push(await visit(browser.page));
      warm.push(await visit(browser.page));
      third.push(await visit(browser.page));
    } finally {
      await browser.close();
    }
  }
} finally {
  await agent.stop();
  rmSync(root, { recursive: true, force: true });
}
console.log(`visit.cold_ms ${median(cold).toFixed(1)} ${Math.min(...cold).toFixed(1)} ${cold.length}`);
console.log(`visit.warm_ms ${median(warm).toFixed(1)} ${Math.min(...warm).toFixed(1)} ${warm.length}`);
console.log(`visit.third_ms ${median(third).toFixed(1)} ${Math.min(...third).toFixed(1)} ${third.length}`);
process.exit(0);

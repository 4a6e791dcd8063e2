// The studio's first visits: from the navigation until the editor shows the
// project's first file, with an empty browser profile (cold), then again in the
// same browser (second visit: its cache warm), and a third time (Chromium keeps
// the compiled code of a script only once it has run it twice, so this visit is
// the first to find it). The sign-in is not part of it: the editor does not wait
// for it. Each round is one cold visit followed by the second and third.
// Prints "visit.cold_ms", "visit.warm_ms" and "visit.third_ms" (to the file shown), and
// the same names with "_ready" (to the editor made, before any file is asked for),
// each "median min runs".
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

// Yields [editor ready, file shown], both in ms from the navigation's start.
async function visit(page) {
  const start = performance.now();
  await page.goto(BASE + '/', { waitUntil: 'commit', timeout: 30000 });
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
    null, { timeout: 30000, polling: 5 });
  const ready = performance.now() - start;
  await page.evaluate(() => loadFile('index.html'));
  await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('Hola'),
    null, { timeout: 30000, polling: 5 });
  return [ready, performance.now() - start];
}

const visits = { cold: [[], []], warm: [[], []], third: [[], []] };
const keep = (name, [ready, shown]) => { visits[name][0].push(ready); visits[name][1].push(shown); };
try {
  for (let i = 0; i < runs; i++) {
    const browser = await freshBrowser();
    try {
      keep('cold', await visit(browser.page));
      keep('warm', await visit(browser.page));
      keep('third', await visit(browser.page));
    } finally {
      await browser.close();
    }
  }
} finally {
  await agent.stop();
  rmSync(root, { recursive: true, force: true });
}
const line = (name, values) => console.log(`${name} ${median(values).toFixed(1)} ${Math.min(...values).toFixed(1)} ${values.length}`);
for (const [name, [ready, shown]] of Object.entries(visits)) {
  line(`visit.${name}_ms`, shown);
  line(`visit.${name}_ready_ms`, ready);
}
process.exit(0);

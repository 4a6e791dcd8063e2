// The studio's first visits beside the floor it stands on: from the navigation until
// the editor shows the project's first file and has taken a keystroke, with an empty
// browser profile (cold), then again in the same browser (second visit: its cache
// warm), and a third time (Chromium keeps the compiled code of a script only once it
// has run it twice, so this visit is the first to find it). The floor is a bare page
// the bench's build carries (bench/pages/editor-floor.html): the editor library
// alone, asked for as the studio asks for it, showing the same file. The sign-in is
// not part of it: the editor does not wait for it. Each round is one browser per
// page, its cold visit followed by the second and third; the pages take turns at
// going first.
// Prints, each "median min runs", PREFIX.cold_ms, PREFIX.warm_ms and PREFIX.third_ms
// for the studio (and the same names with "_ready": to the editor made, before any
// file is asked for), and PREFIX.floor_cold_ms and so on for the floor page.
// Usage: node bench/studio-visit.mjs RUNS [PREFIX]   (VANTREL_BIN names the agent;
//        PREFIX is "visit" unless given)
import { rmSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, median, startAgent } from './studio-browser.mjs';

const runs = Number(process.argv[2] || 5);
const prefix = process.argv[3] || 'visit';
const root = mkdtempSync(join(tmpdir(), 'vantrel-bench-visit-'));
// About 300 lines of a page, with no capital Q: the keystroke is one.
const lines = Array.from({ length: 296 }, (_, i) => `    <p class="line-${i}">Línea ${i} de la página, con algo de texto.</p>`);
const firstFile = ['<!DOCTYPE html>', '<html><body><h1>Hola</h1>', ...lines, '</body></html>', ''].join('\n');
writeFileSync(join(root, 'index.html'), firstFile);
const agent = await startAgent({ args: [root], home: root });
const pages = { studio: BASE + '/', floor: BASE + '/bench/editor-floor.html' };

// Yields [editor ready, file shown and key taken], both in ms from the navigation's start.
async function visit(page, address) {
  const start = performance.now();
  await page.goto(address, { waitUntil: 'commit', timeout: 30000 });
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
    null, { timeout: 30000, polling: 5 });
  const ready = performance.now() - start;
  await page.evaluate(() => loadFile('index.html'));
  await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('Hola'),
    null, { timeout: 30000, polling: 5 });
  await page.evaluate(() => editor.focus());
  await page.keyboard.type('Q');
  await page.waitForFunction(() => editor.getValue().includes('Q'), null, { timeout: 30000, polling: 5 });
  return [ready, performance.now() - start];
}

const names = ['cold', 'warm', 'third'];
const visits = Object.fromEntries(Object.keys(pages).map((name) => [name, Object.fromEntries(names.map((n) => [n, [[], []]]))]));
try {
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? ['floor', 'studio'] : ['studio', 'floor'];
    for (const name of order) {
      const browser = await freshBrowser();
      try {
        for (const n of names) {
          const [ready, shown] = await visit(browser.page, pages[name]);
          visits[name][n][0].push(ready);
          visits[name][n][1].push(shown);
        }
      } finally {
        await browser.close();
      }
    }
  }
} finally {
  await agent.stop();
  rmSync(root, { recursive: true, force: true });
}
const line = (name, values) => console.log(`${name} ${median(values).toFixed(1)} ${Math.min(...values).toFixed(1)} ${values.length}`);
for (const n of names) {
  const [ready, shown] = visits.studio[n];
  line(`${prefix}.${n}_ms`, shown);
  line(`${prefix}.${n}_ready_ms`, ready);
  line(`${prefix}.floor_${n}_ms`, visits.floor[n][1]);
}
process.exit(0);

// Studio figure: headless Chromium, signed in (the profile keeps the account), from
// the navigation to the page until the editor is ready and shows the first file.
// Prints "studio.ms <median> <min> <runs>". Usage: node bench/studio.mjs RUNS
import { writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { BASE, openStudio, editorReady, editorText, tempDir } from '../tests/browser/harness.mjs';

const runs = Number(process.argv[2] || 10);
const root = tempDir('vantrel-bench-studio-');
const firstFile = '<!DOCTYPE html>\n<html><body><h1>Hola</h1></body></html>\n';
writeFileSync(join(root, 'index.html'), firstFile);

const studio = await openStudio({ root });
const { page } = studio;
const times = [];
try {
  for (let i = 0; i <= runs; i++) {
    const start = performance.now();
    await page.goto(BASE + '/');
    await page.locator('#lumra-auth-overlay').waitFor({ state: 'hidden', timeout: 30000 });
    await editorReady(page);
    await page.evaluate(() => loadFile('index.html'));
    await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('Hola'));
    const elapsed = performance.now() - start;
    if ((await editorText(page)) !== firstFile) throw new Error('the editor shows other text');
    if (i > 0) times.push(elapsed);  // the first navigation only warms the browser's caches
  }
} finally {
  await studio.close();
  rmSync(root, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
const middle = Math.floor(times.length / 2);
const median = times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
console.log(`studio.ms ${median.toFixed(1)} ${times[0].toFixed(1)} ${times.length}`);
process.exit(0);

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
const milestones = { signedIn: [], editorReady: [] };
try {
  for (let i = 0; i <= runs; i++) {
    const start = performance.now();
    await page.goto(BASE + '/');
    // The overlay's fade (600 ms of "Sesión activa", then 0.8 s) runs beside the editor's
    // loading; the figure is the editor showing the file, the sign-in reveal is reported apart.
    const overlayGone = page.locator('#lumra-auth-overlay').waitFor({ state: 'hidden', timeout: 30000 })
      .then(() => performance.now() - start);
    await editorReady(page);
    const ready = performance.now() - start;
    await page.evaluate(() => loadFile('index.html'));
    await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('Hola'));
    const elapsed = performance.now() - start;
    const signedIn = await overlayGone;
    if ((await editorText(page)) !== firstFile) throw new Error('the editor shows other text');
    if (i > 0) {  // the first navigation only warms the browser's caches
      times.push(elapsed);
      milestones.signedIn.push(signedIn);
      milestones.editorReady.push(ready);
    }
  }
} finally {
  await studio.close();
  rmSync(root, { recursive: true, force: true });
}
function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
console.log(`studio.ms ${median(times).toFixed(1)} ${Math.min(...times).toFixed(1)} ${times.length}`);
console.log(`studio.signed_in_ms ${median(milestones.signedIn).toFixed(1)}`);
console.log(`studio.editor_ready_ms ${median(milestones.editorReady).toFixed(1)}`);
process.exit(0);

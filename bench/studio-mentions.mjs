// The chat's @ list on a large project, beside quick open (Ctrl+P) on the same rows
// in the same page: from the key's own time stamp to the list's rows being in the
// page, for the first list (the "@" typed, Ctrl+P pressed) and for the letter that
// narrows it. Prints "mentions.<figure> median min runs" lines.
// Usage: node bench/studio-mentions.mjs PROJECT RUNS   (VANTREL_BIN names the agent)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, median, startAgent } from './studio-browser.mjs';

const project = process.argv[2];
const runs = Number(process.argv[3] || 5);
// Letters that narrow the bench project's paths ("…/mod3/part4/file_012.js").
const NARROW = 'mod3';

// Arms a watch in the page: the next key's time stamp, and the moment `selector`
// next holds rows (as a person sees the list: after the key's handlers and the
// frame they wait for).
async function timeKey(page, selector, press) {
  await page.evaluate((wanted) => {
    window.benchKeyAt = null;
    window.benchShown = new Promise((resolve) => {
      window.addEventListener('keydown', (event) => { window.benchKeyAt = event.timeStamp; }, { capture: true, once: true });
      const before = document.querySelector(wanted)?.firstElementChild ?? null;
      const watcher = new MutationObserver(() => {
        const first = document.querySelector(wanted)?.firstElementChild ?? null;
        if (window.benchKeyAt === null || !first || first === before) return;
        watcher.disconnect();
        resolve(performance.now() - window.benchKeyAt);
      });
      watcher.observe(document.body, { childList: true, subtree: true });
    });
  }, selector);
  await press();
  return page.evaluate(() => Promise.race([window.benchShown, new Promise((resolve) => setTimeout(() => resolve(5000), 5000))]));
}

async function measure() {
  const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-mentions-'));
  const agent = await startAgent({ args: [project], home });
  const browser = await freshBrowser();
  const { page } = browser;
  const figures = { at_first_ms: [], at_narrow_ms: [], quick_first_ms: [], quick_narrow_ms: [] };
  let rows = 0;
  try {
    await page.goto(BASE + '/', { timeout: 30000 });
    await page.waitForFunction(() => typeof refreshSidebarTree === 'function', null, { timeout: 60000 });
    // Every row in the sidebar first: both lists read the rows it holds.
    rows = await page.evaluate(async () => {
      await refreshSidebarTree();
      const { sidebarTreeRows } = await import('/studio/file-tree.js');
      return sidebarTreeRows().count;
    });
    await page.waitForTimeout(1000);
    for (let i = 0; i < runs; i++) {
      // Ctrl+P, then a letter; the keys go where the focus is, under the sign-in overlay too.
      await page.evaluate(() => document.body.focus());
      figures.quick_first_ms.push(await timeKey(page, '.quick-open .quick-open-list', () => page.keyboard.press('Control+P')));
      await page.keyboard.type(NARROW.slice(0, -1));
      await page.waitForTimeout(100);
      figures.quick_narrow_ms.push(await timeKey(page, '.quick-open .quick-open-list', () => page.keyboard.press(NARROW.at(-1))));
      await page.keyboard.press('Escape');
      // The chat box: "@", then the same letters.
      await page.evaluate(() => {
        const input = document.getElementById('chat-input');
        input.value = '';
        input.focus();
      });
      figures.at_first_ms.push(await timeKey(page, '#mention-list', () => page.keyboard.press('@')));
      await page.keyboard.type(NARROW.slice(0, -1));
      await page.waitForTimeout(100);
      figures.at_narrow_ms.push(await timeKey(page, '#mention-list', () => page.keyboard.press(NARROW.at(-1))));
      await page.keyboard.press('Escape');
      await page.waitForTimeout(200);
    }
  } finally {
    await browser.close();
    await agent.stop();
    rmSync(home, { recursive: true, force: true });
  }
  console.log(`mentions.rows ${rows}`);
  for (const [figure, values] of Object.entries(figures))
    console.log(`mentions.${figure} ${median(values).toFixed(1)} ${Math.min(...values).toFixed(1)} ${values.length}`);
}

await measure();
process.exit(0);

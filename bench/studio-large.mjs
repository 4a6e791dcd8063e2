// The studio on a large project: the page asks for the tree, and we time, on the
// page's own clock, until the sidebar shows its first rows (usable) and until
// every row is drawn, and take the longest task on the page's thread meanwhile
// (reply parsing included). The project context is timed the same way.
// Prints "large.<figure> median min runs" lines.
// Usage: node bench/studio-large.mjs PROJECT RUNS   (VANTREL_BIN names the agent)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, median, startAgent } from './studio-browser.mjs';

const project = process.argv[2];
const runs = Number(process.argv[3] || 3);
const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-large-'));
const agent = await startAgent({ args: [project], home });
const browser = await freshBrowser();
const { page } = browser;

// Long tasks (over 50 ms) as the browser itself reports them, from the start.
await browser.context.addInitScript(() => {
  window.benchLongTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.benchLongTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask' });
});

async function openProject(what) {
  await page.goto(BASE + '/', { timeout: 30000 });
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
    null, { timeout: 60000 });
  // Let the page's own start-up work end before the clock starts.
  await page.waitForTimeout(1500);
  return page.evaluate(async (kind) => {
    const tree = document.getElementById('file-tree');
    const start = performance.now();
    let firstRow = null;
    const watcher = new MutationObserver(() => {
      if (firstRow === null && tree.querySelector('.tree-row')) firstRow = performance.now() - start;
    });
    watcher.observe(tree, { childList: true });
    if (kind === 'tree') await refreshSidebarTree();
    else await buildProjectContext();
    const all = performance.now() - start;
    watcher.disconnect();
    // A long task is reported after it ends: give the last one a moment.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const longest = Math.max(0, ...window.benchLongTasks
      .filter(([at, duration]) => at + duration >= start).map(([, duration]) => duration));
    return { firstRow, all, longest, rows: tree.childElementCount };
  }, what);
}

const figures = { sidebar_usable_ms: [], sidebar_all_ms: [], sidebar_longest_task_ms: [], context_ms: [], context_longest_task_ms: [] };
let rows = 0;
try {
  for (let i = 0; i < runs; i++) {
    const tree = await openProject('tree');
    figures.sidebar_usable_ms.push(tree.firstRow ?? tree.all);
    figures.sidebar_all_ms.push(tree.all);
    figures.sidebar_longest_task_ms.push(tree.longest);
    rows = tree.rows;
    const context = await openProject('context');
    figures.context_ms.push(context.all);
    figures.context_longest_task_ms.push(context.longest);
  }
} finally {
  await browser.close();
  await agent.stop();
  rmSync(home, { recursive: true, force: true });
}
console.log(`large.rows ${rows}`);
for (const [name, values] of Object.entries(figures))
  console.log(`large.${name} ${median(values).toFixed(1)} ${Math.min(...values).toFixed(1)} ${values.length}`);
process.exit(0);

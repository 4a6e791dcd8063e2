// The studio on a large project: the page asks for the tree, and we time, on the
// page's own clock, until the sidebar shows its first rows (usable) and until
// every row has arrived, and take the longest task on the page's thread meanwhile
// (reply parsing included). The project context is timed the same way, and so is
// a project opening as the folder picker opens it (sidebar and context at once).
// Prints "large.<figure> median min runs" lines for PROJECT, and
// "large<NAME>.<figure> ..." for each further NAME=PROJECT (e.g. 10k=..., 1m=...).
// Usage: node bench/studio-large.mjs PROJECT RUNS [NAME=PROJECT...]   (VANTREL_BIN names the agent)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, median, startAgent } from './studio-browser.mjs';

const runs = Number(process.argv[3] || 3);
const projects = [['', process.argv[2]], ...process.argv.slice(4).map((pair) => pair.split('='))];
// A page that draws every row of a million-entry tree takes minutes: past this the
// drawing is reported as not finished rather than waited for.
const DRAWING_LIMIT_MS = 60000;

async function openProject(page, what) {
  await page.goto(BASE + '/', { timeout: 30000 });
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
    null, { timeout: 60000 });
  // Let the page's own start-up work end before the clock starts.
  await page.waitForTimeout(1500);
  return page.evaluate(async ([kind, limit]) => {
    const tree = document.getElementById('file-tree');
    const start = performance.now();
    let firstRow = null;
    const watcher = new MutationObserver(() => {
      if (firstRow === null && tree.querySelector('.tree-row')) firstRow = performance.now() - start;
    });
    watcher.observe(tree, { childList: true });
    let work;
    if (kind === 'tree') work = refreshSidebarTree();
    else if (kind === 'context') work = buildProjectContext();
    // As the folder picker opens a project.
    else work = Promise.all([refreshSidebarTree(), buildProjectContext()]);
    const all = await Promise.race([work.then(() => performance.now() - start),
      new Promise((resolve) => setTimeout(() => resolve(null), limit))]);
    watcher.disconnect();
    // A long task is reported after it ends: give the last one a moment.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const longest = Math.max(0, ...window.benchLongTasks
      .filter(([at, duration]) => at + duration >= start).map(([, duration]) => duration));
    return { firstRow, all, longest };
  }, [what, DRAWING_LIMIT_MS]);
}

async function measure(name, project) {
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
  const figures = {
    sidebar_usable_ms: [], sidebar_all_ms: [], sidebar_longest_task_ms: [], context_ms: [], context_longest_task_ms: [],
    open_usable_ms: [], open_longest_task_ms: [],
  };
  let rows = 0;
  try {
    rows = await entriesOf();
    for (let i = 0; i < runs; i++) {
      const tree = await openProject(page, 'tree');
      figures.sidebar_usable_ms.push(tree.firstRow ?? tree.all ?? DRAWING_LIMIT_MS);
      figures.sidebar_all_ms.push(tree.all ?? DRAWING_LIMIT_MS);
      figures.sidebar_longest_task_ms.push(tree.longest);
      const context = await openProject(page, 'context');
      figures.context_ms.push(context.all ?? DRAWING_LIMIT_MS);
      figures.context_longest_task_ms.push(context.longest);
      const open = await openProject(page, 'open');
      figures.open_usable_ms.push(open.firstRow ?? open.all ?? DRAWING_LIMIT_MS);
      figures.open_longest_task_ms.push(open.longest);
    }
  } finally {
    await browser.close();
    await agent.stop();
    rmSync(home, { recursive: true, force: true });
  }
  console.log(`large${name}.rows ${rows}`);
  for (const [figure, values] of Object.entries(figures))
    console.log(`large${name}.${figure} ${median(values).toFixed(1)} ${Math.min(...values).toFixed(1)} ${values.length}`);
}

// The sidebar's row count: one per entry of the agent's tree reply.
async function entriesOf() {
  const text = await (await fetch(BASE + '/api/fs/tree', { signal: AbortSignal.timeout(60000) })).text();
  let count = 0;
  for (let at = text.indexOf('"name":'); at >= 0; at = text.indexOf('"name":', at + 1)) count++;
  return count;
}

for (const [name, project] of projects) await measure(name, project);
process.exit(0);

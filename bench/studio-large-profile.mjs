// Where the page's long tasks come from while a large project's tree loads: the
// browser's tracing gives each task over 50 ms and the steps inside it, and the
// sampling profiler, over the same clock, the functions that ran in it.
// Usage: node bench/studio-large-profile.mjs PROJECT [tree|context|open] [RUNS]   (VANTREL_BIN names the agent)
// With RUNS, the page is loaded again for each run, as bench/studio-large.mjs does.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, startAgent } from './studio-browser.mjs';

const project = process.argv[2];
const kind = process.argv[3] || 'open';
const runs = Number(process.argv[4] || 1);
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'toplevel'].join(',');

const home = mkdtempSync(join(tmpdir(), 'vantrel-bench-profile-'));
const agent = await startAgent({ args: [project], home });
const browser = await freshBrowser();
try {
  const { page } = browser;
  for (let run = 0; run < runs; run++) {
    await page.goto(BASE + '/', { timeout: 30000 });
    await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
      null, { timeout: 60000 });
    await page.waitForTimeout(1500);
    const session = await browser.context.newCDPSession(page);
    const events = [];
    session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
    await session.send('Profiler.enable');
    await session.send('Profiler.setSamplingInterval', { interval: 200 });
    await session.send('Tracing.start', { categories: CATEGORIES, transferMode: 'ReportEvents' });
    await session.send('Profiler.start');
    await page.waitForTimeout(300);
    const ms = await page.evaluate(async (what) => {
      const start = performance.now();
      if (what === 'tree') await refreshSidebarTree();
      else if (what === 'context') await buildProjectContext();
      else await Promise.all([refreshSidebarTree(), buildProjectContext()]);
      await new Promise((resolve) => setTimeout(resolve, 300));
      return performance.now() - start;
    }, kind);
    const { profile } = await session.send('Profiler.stop');
    const done = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
    await session.send('Tracing.end');
    await done;
    console.log(`${kind}, run ${run + 1}: ${ms.toFixed(0)} ms`);
    report(events, profile);
    await session.detach();
  }
} finally {
  await browser.close();
  await agent.stop();
  rmSync(home, { recursive: true, force: true });
}
process.exit(0);

function report(events, profile) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain'
    && events.some((f) => f.pid === e.pid && f.name === 'FunctionCall'));
  const mine = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && typeof e.dur === 'number');
  const outer = mine.some((e) => e.name === 'ThreadControllerImpl::RunTask') ? 'ThreadControllerImpl::RunTask' : 'RunTask';
  const tasks = mine.filter((e) => e.name === outer && e.dur > 30000).sort((a, b) => a.ts - b.ts);
  // The profile's samples on the trace's clock.
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const times = [];
  let t = profile.startTime;
  for (const delta of profile.timeDeltas) times.push(t += delta);
  for (const task of tasks) {
    // The thread's own time beside the wall clock's: a task far longer than its
    // thread ran waited for a core (the agent and the tree's worker busy the rest).
    console.log(`\n-- task ${(task.dur / 1000).toFixed(1)} ms, on the thread's core ${((task.tdur ?? NaN) / 1000).toFixed(1)} ms`);
    const steps = new Map();
    for (const e of mine) {
      if (e === task || e.ts < task.ts || e.ts + e.dur > task.ts + task.dur || e.dur < 2000) continue;
      if (/RunTask|ThreadController/.test(e.name)) continue;
      steps.set(e.name, (steps.get(e.name) ?? 0) + e.dur / 1000);
    }
    for (const [name, total] of [...steps].sort((a, b) => b[1] - a[1]).slice(0, 10)) console.log(`   ${total.toFixed(1).padStart(7)}  ${name}`);
    // How much the style and layout steps had to redo.
    for (const e of mine) {
      if (e.ts < task.ts || e.ts + e.dur > task.ts + task.dur || e.dur < 2000) continue;
      if (e.name === 'UpdateLayoutTree') console.log(`   style ${(e.dur / 1000).toFixed(1)} ms: ${e.args?.elementCount ?? '?'} elements`);
      if (e.name === 'Layout') console.log(`   layout ${(e.dur / 1000).toFixed(1)} ms: ${e.args?.beginData?.dirtyObjects ?? '?'} of ${e.args?.beginData?.totalObjects ?? '?'} objects`);
    }
    const self = new Map();
    profile.samples.forEach((id, i) => {
      if (times[i] < task.ts || times[i] > task.ts + task.dur) return;
      const n = nodes.get(id).callFrame;
      const key = `${n.functionName || '(anon)'} ${n.url.replace(/^https?:\/\/[^/]+/, '')}:${n.lineNumber + 1}`;
      self.set(key, (self.get(key) ?? 0) + 1);
    });
    const total = [...self.values()].reduce((a, b) => a + b, 0) || 1;
    for (const [name, count] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`   ${(100 * count / total).toFixed(0).padStart(5)}%  ${name}`);
  }
  if (!tasks.length) console.log('no task over 30 ms');
}

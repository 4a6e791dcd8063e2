// Where the first visits' time goes, from the browser's own tracing: one cold
// visit (empty profile), a second and a third in the same browser, each traced from
// the navigation until the editor shows the project's first file. Prints, per
// visit, the milestones, the requests (with how much came over the wire), the
// scripts' compile and run times and the time each thread was busy.
// Usage: node bench/studio-visit-trace.mjs [PAGE]   (VANTREL_BIN names the agent; PAGE is
//        the address to visit, "/" unless given: /bench/editor-floor.html traces the
//        floor page of a bench build)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, freshBrowser, startAgent } from './studio-browser.mjs';

const CATEGORIES = [
  'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'disabled-by-default-v8.compile',
  'blink.user_timing', 'loading', 'netlog', 'toplevel',
].join(',');

const root = mkdtempSync(join(tmpdir(), 'vantrel-bench-trace-'));
writeFileSync(join(root, 'index.html'), '<!DOCTYPE html>\n<html><body><h1>Hola</h1></body></html>\n');
const agent = await startAgent({ args: [root], home: root });

async function traced(page, session) {
  const events = [];
  const onData = ({ value }) => events.push(...value);
  session.on('Tracing.dataCollected', onData);
  await session.send('Tracing.start', { categories: CATEGORIES, transferMode: 'ReportEvents' });
  const marks = {};
  const start = performance.now();
  await page.goto(BASE + (process.argv[2] || '/'), { waitUntil: 'commit', timeout: 30000 });
  await page.waitForFunction(() => typeof editor !== 'undefined' && editor !== null && typeof loadFile === 'function',
    null, { timeout: 30000, polling: 5 });
  marks['editor ready (outside)'] = performance.now() - start;
  await page.evaluate(() => loadFile('index.html'));
  await page.waitForFunction(() => currentFilePath === 'index.html' && editor.getValue().includes('Hola'),
    null, { timeout: 30000, polling: 5 });
  marks['file shown (outside)'] = performance.now() - start;
  const inside = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const paints = Object.fromEntries(performance.getEntriesByType('paint').map((p) => [p.name, p.startTime]));
    const resources = performance.getEntriesByType('resource').map((r) => ({
      name: r.name.replace(location.origin, ''), start: r.startTime, end: r.responseEnd,
      wire: r.transferSize, body: r.decodedBodySize, type: r.initiatorType,
    }));
    return {
      marks: {
        'response end (html)': nav.responseEnd, 'DOMContentLoaded': nav.domContentLoadedEventEnd,
        'first paint': paints['first-paint'], 'first contentful paint': paints['first-contentful-paint'],
        'load': nav.loadEventEnd,
      },
      resources,
    };
  });
  const done = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
  await session.send('Tracing.end');
  await done;
  session.off('Tracing.dataCollected', onData);
  return { marks: { ...inside.marks, ...marks }, resources: inside.resources, events };
}

function threadNames(events) {
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  return names;
}

// Complete events only ("X"), in ms; nested time is counted once per outermost event.
function summarize(events) {
  const names = threadNames(events);
  const busy = new Map();
  const scripts = new Map();
  const controlled = new Set(events.filter((e) => e.name === 'ThreadControllerImpl::RunTask').map((e) => `${e.pid}:${e.tid}`));
  const add = (map, key, field, ms) => {
    const row = map.get(key) ?? {};
    row[field] = (row[field] ?? 0) + ms;
    map.set(key, row);
  };
  for (const e of events) {
    if (e.ph !== 'X' || typeof e.dur !== 'number') continue;
    const ms = e.dur / 1000;
    const thread = names.get(`${e.pid}:${e.tid}`) ?? `thread ${e.tid}`;
    // A task shows up under two nested names on most threads; the outer one counts.
    const outer = controlled.has(`${e.pid}:${e.tid}`) ? 'ThreadControllerImpl::RunTask' : 'RunTask';
    if (e.name === outer) add(busy, thread, 'busy', ms);
    const url = e.args?.data?.url ?? e.args?.fileName ?? e.args?.data?.fileName;
    const short = url ? url.replace(/^https?:\/\/[^/]+/, '') : null;
    if (!short) continue;
    if (e.name === 'EvaluateScript' || e.name === 'v8.evaluateModule') add(scripts, short, 'run', ms);
    else if (e.name.startsWith('v8.compile') || e.name === 'v8.parseOnBackground' || e.name === 'V8.CompileCode') add(scripts, short, 'compile', ms);
    else if (e.name === 'v8.deserializeOnBackground' || e.name === 'v8.produceCache' || e.name === 'v8.consumeCache') add(scripts, short, 'cache', ms);
  }
  return { busy, scripts, tasks: longestTasks(events, names) };
}

// The page's own main thread (the renderer that ran the studio's scripts): its
// longest tasks, each named by the costliest script or step inside it.
function longestTasks(events, names) {
  const page = events.find((e) => e.name === 'EvaluateScript' && /\/settings\.js$/.test(e.args?.data?.url ?? ''));
  if (!page) return [];
  const zero = events.filter((e) => e.pid === page.pid && e.tid === page.tid && e.ts).reduce((m, e) => Math.min(m, e.ts), Infinity);
  const mine = events.filter((e) => e.pid === page.pid && e.tid === page.tid && e.ph === 'X' && typeof e.dur === 'number');
  // Each task shows up under two nested names; the outer one counts.
  const outer = mine.some((e) => e.name === 'ThreadControllerImpl::RunTask') ? 'ThreadControllerImpl::RunTask' : 'RunTask';
  const tasks = mine.filter((e) => e.name === outer);
  return tasks.sort((a, b) => b.dur - a.dur).slice(0, 12).map((task) => {
    const inside = mine.filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && e.dur > task.dur * 0.3);
    const label = inside.map((e) => {
      const url = e.args?.data?.url ?? e.args?.data?.functionName ?? '';
      return url ? `${e.name}(${url.replace(/^https?:\/\/[^/]+/, '')})` : e.name;
    }).filter((name) => !/RunTask|ThreadController/.test(name)).slice(0, 4).join(' > ');
    return { start: (task.ts - zero) / 1000, ms: task.dur / 1000, label };
  }).sort((a, b) => a.start - b.start);
}

function report(label, visit) {
  console.log(`\n== ${label}`);
  for (const [name, ms] of Object.entries(visit.marks)) console.log(`  ${name.padEnd(26)} ${ms === undefined ? '-' : ms.toFixed(0).padStart(6) + ' ms'}`);
  console.log('  requests (start - end ms, over the wire / body bytes):');
  for (const r of visit.resources) {
    console.log(`    ${r.start.toFixed(0).padStart(5)} - ${r.end.toFixed(0).padStart(5)}  ${String(r.wire).padStart(8)} / ${String(r.body).padStart(8)}  ${r.name}`);
  }
  const { busy, scripts, tasks } = summarize(visit.events);
  console.log('  scripts (compile / run / code cache ms), the 12 costliest:');
  const rows = [...scripts].map(([url, t]) => [url, t.compile ?? 0, t.run ?? 0, t.cache ?? 0])
    .sort((a, b) => (b[1] + b[2] + b[3]) - (a[1] + a[2] + a[3])).slice(0, 12);
  for (const [url, compile, run, cache] of rows) console.log(`    ${compile.toFixed(0).padStart(5)} ${run.toFixed(0).padStart(5)} ${cache.toFixed(0).padStart(5)}  ${url}`);
  console.log('  longest tasks on the page\'s main thread (start in the trace, ms):');
  for (const t of tasks) console.log(`    ${t.start.toFixed(0).padStart(6)} ${t.ms.toFixed(0).padStart(5)}  ${t.label}`);
  console.log('  threads busy (ms):');
  for (const [thread, t] of [...busy].sort((a, b) => b[1].busy - a[1].busy).slice(0, 8)) console.log(`    ${t.busy.toFixed(0).padStart(6)}  ${thread}`);
}

try {
  const browser = await freshBrowser();
  try {
    const session = await browser.context.newCDPSession(browser.page);
    report('cold (empty profile)', await traced(browser.page, session));
    report('second visit (same browser)', await traced(browser.page, session));
    report('third visit (compiled code kept)', await traced(browser.page, session));
  } finally {
    await browser.close();
  }
} finally {
  await agent.stop();
  rmSync(root, { recursive: true, force: true });
}
process.exit(0);

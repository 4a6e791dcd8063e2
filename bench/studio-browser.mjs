// What the studio benchmarks share: a Chromium of its own profile with no request
// interception (interception turns the browser's cache off, and the cache is what
// a warm visit measures), and the agent started by the test harness.
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export { BASE, startAgent } from '../tests/http/agent.mjs';

const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
];

// A browser with an empty profile; close() throws the profile away.
export async function freshBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'vantrel-bench-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: FLAGS,
    viewport: { width: 1400, height: 860 },
  });
  const page = context.pages()[0] ?? await context.newPage();
  page.on('dialog', (dialog) => dialog.dismiss().catch(() => {}));
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

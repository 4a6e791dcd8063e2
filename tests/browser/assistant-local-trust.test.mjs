// Another program listening on the local orchestrator's port, on either loopback
// address, gets neither the prompt (with the open file) nor the identity token nor a
// ticket: only the probe with its challenge, which it cannot answer. The prompt goes
// to the production orchestrator as when no local one is there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  chatMessages, freshPage, LOCAL_PORT, sendAndWait, startOrchestrator, startOwnBridge, studioForFile,
} from './assistant-helpers.mjs';

const studio = studioForFile();

test('a stranger on 127.0.0.1:3001 or [::1]:3001 gets no prompt, no token and no ticket', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  const token = await page.evaluate(() => window.talvorToken);
  const cases = [
    ['a stranger on 127.0.0.1 only', [{ host: '127.0.0.1' }]],
    ['a stranger on [::1] only', [{ host: '::1' }]],
    // The user's bridge could not have [::1]: the browser asks there first.
    ['a stranger on [::1], the user\'s bridge on 127.0.0.1', [{ host: '::1' }, { host: '127.0.0.1', own: true }]],
    ['a stranger on both', [{}]],
  ];
  for (const [label, listeners] of cases) {
    const started = [];
    try {
      for (const { host, own } of listeners) {
        started.push(own ? await startOwnBridge(studio, { host }) : await startOrchestrator({ port: LOCAL_PORT, host }));
      }
      const stranger = started[0];
      studio.production.reset();
      studio.production.queue('desde producción');
      await sendAndWait(page, 'secreto del proyecto: ' + label);
      assert.ok(stranger.healthProbes >= 1, `${label}: the stranger was probed`);
      assert.equal(stranger.prompts.length, 0, `${label}: no prompt to the stranger`);
      for (const request of stranger.requests) {
        assert.equal(request.headers.authorization, undefined, `${label}: no token in ${request.method} ${request.url}`);
        assert.equal(request.headers['x-vantrel-ticket'], undefined, `${label}: no ticket in ${request.method} ${request.url}`);
        assert.ok(!JSON.stringify(request.headers).includes(token), label);
      }
      assert.equal(studio.production.prompts.length, 1, `${label}: production answered`);
      assert.equal(studio.production.prompts[0].headers.authorization, 'Bearer ' + token);
      assert.equal((await chatMessages(page)).at(-1).text, 'desde producción', label);
    } finally {
      for (const listener of started) await listener.close();
    }
  }
});

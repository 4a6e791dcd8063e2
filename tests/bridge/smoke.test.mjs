// Opt-in: the bridge against a real model server. Set VANTREL_SMOKE_LLM_URL (and,
// as needed, VANTREL_SMOKE_LLM_MODEL and VANTREL_SMOKE_LLM_KEY); skipped otherwise.
// It runs on the machine's own network (tests/lanes/25-bridge.sh runs it outside
// the suite's namespace): VANTREL_SMOKE_LLM_URL=... node --test tests/bridge/smoke.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startBridge, studioPrompt } from './bridge.mjs';

const url = process.env.VANTREL_SMOKE_LLM_URL;

test('a real model server answers through the bridge', { skip: !url && 'VANTREL_SMOKE_LLM_URL is not set', timeout: 600000 }, async () => {
  const bridge = await startBridge({
    VANTREL_LLM_URL: url,
    ...(process.env.VANTREL_SMOKE_LLM_MODEL ? { VANTREL_LLM_MODEL: process.env.VANTREL_SMOKE_LLM_MODEL } : {}),
    ...(process.env.VANTREL_SMOKE_LLM_KEY ? { VANTREL_LLM_KEY: process.env.VANTREL_SMOKE_LLM_KEY } : {}),
    VANTREL_LLM_MAX_TOKENS: '64',
    // A real model loads and thinks at its own pace.
    VANTREL_LLM_FIRST_TOKEN_TIMEOUT_S: '300',
    VANTREL_LLM_GAP_TIMEOUT_S: '60',
    VANTREL_LLM_TOTAL_TIMEOUT_S: '500',
  });
  try {
    const reply = await studioPrompt('gpt', 'Answer with one short sentence: what is 2 + 2?', { timeoutMs: 550000 });
    assert.equal(reply.status, 200, reply.text);
    assert.ok(reply.json.result.trim().length > 0, 'a non-empty answer');
  } finally {
    await bridge.stop();
  }
});

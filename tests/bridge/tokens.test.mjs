// Token counts by the model server's own tokenizer where it has one (llama.cpp's
// POST /tokenize), and a plain "none" where it has not, found out once per server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ask, paired, startBridge, STUDIO_ORIGIN } from './bridge.mjs';
import { startUpstream } from './upstream-stand-in.mjs';

const count = (texts, headers = paired()) => ask('POST', '/api/v1/tokens', {
  headers: { ...headers, Origin: STUDIO_ORIGIN, 'Content-Type': 'application/json' }, body: { texts },
});

test('the server\'s tokenizer counts each text; a server without one is asked once, and the studio told to estimate', { timeout: 60000 }, async () => {
  // As llama.cpp answers: the token ids, here one per two characters.
  const tokenize = (record) => ({ tokens: Array.from({ length: Math.ceil(record.body.content.length / 2) }, (_, i) => 300 + i) });
  const llama = await startUpstream({ port: 11550, models: ['tiny.gguf'], answers: { 'POST /tokenize': tokenize } });
  const plain = await startUpstream({ port: 11551, models: ['m'] });
  let bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11550/v1' });
  try {
    const counted = await count(['hola Jefe', '', 'x'.repeat(1001)]);
    assert.equal(counted.status, 200, counted.text);
    assert.deepEqual(counted.json, { counts: [5, 0, 501], counted_by: 'tokenizer' });
    assert.deepEqual(llama.asked.filter((r) => r.url === '/tokenize').map((r) => r.body), [{ content: 'hola Jefe' }, { content: '' }, { content: 'x'.repeat(1001) }]);

    for (const [body, message] of [
      [{ texts: Array(65).fill('a') }, /at most 64 texts/],
      [{ texts: ['a', 7] }, /list of texts/],
      [{ texts: ['x'.repeat(1024 * 1024 + 1)] }, /larger than 1 MiB/],
    ]) {
      const refused = await ask('POST', '/api/v1/tokens', { headers: paired({ Origin: STUDIO_ORIGIN }), body });
      assert.equal(refused.status, 400, refused.text);
      assert.match(refused.json.error.message, message);
    }
    assert.equal((await count(['a'], {})).status, 401);

    await bridge.stop();
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11551' });
    for (let round = 0; round < 2; round++) {
      const none = await count(['hola']);
      assert.equal(none.status, 200, none.text);
      assert.equal(none.json.counts, null);
      assert.equal(none.json.counted_by, 'none');
      assert.match(none.json.note, /offers no tokenizer .*the studio estimates$/);
    }
    assert.equal(plain.asked.filter((r) => r.url === '/tokenize').length, 1, 'asked once');
  } finally {
    await bridge.stop();
    await llama.close();
    await plain.close();
  }
});

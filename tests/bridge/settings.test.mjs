// The model server and its key chosen from the studio's settings: checked, kept in the
// bridge's own private file, used at once, and never told back or written out.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { STUDIO_ORIGIN, WINDOWS, ask, paired, startBridge, studioPrompt } from './bridge.mjs';
import { startUpstream, streamed } from './upstream-stand-in.mjs';

const ENV_KEY = 'env-key-aaaaaaaaaaaa1111';
const NEW_KEY = 'sk-chosen-bbbbbbbbbbbb2222';

const setting = () => ask('GET', '/api/v1/upstream', { headers: paired({ Origin: STUDIO_ORIGIN }) });
const choose = (body, headers = paired()) => ask('POST', '/api/v1/upstream/choose', {
  headers: { ...headers, Origin: STUDIO_ORIGIN, 'Content-Type': 'application/json' },
  body,
});

describe('the model server chosen in the studio\'s settings', { timeout: 90000 }, () => {
  let first;
  let second;
  let bridge;
  const keyFile = join(mkdtempSync(join(tmpdir(), 'vantrel-upstream-')), 'bridge-key');
  const savedFile = join(dirname(keyFile), 'bridge-upstream');

  before(async () => {
    first = await startUpstream({ port: 11530, models: ['first-model'] });
    second = await startUpstream({ port: 11531, models: ['second-model'] });
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11530', VANTREL_LLM_KEY: ENV_KEY, VANTREL_BRIDGE_KEY_FILE: keyFile });
  });
  after(async () => {
    await bridge?.stop();
    await first?.close();
    await second?.close();
  });

  test('only the user\'s studio hears which server is asked, and of the key only that it is set and its end', async () => {
    const shown = await setting();
    assert.equal(shown.status, 200, shown.text);
    assert.deepEqual(shown.json, { upstream: 'http://127.0.0.1:11530', key: 'set', key_end: '1111', saved: false });
    for (const refused of [
      await ask('GET', '/api/v1/upstream', { headers: { Origin: STUDIO_ORIGIN } }),
      await choose({ url: 'http://127.0.0.1:11531' }, {}),
      await ask('GET', '/api/v1/upstream', { headers: paired({ Origin: 'http://evil.example' }) }),
    ]) assert.ok([401, 403].includes(refused.status), refused.text);
    assert.equal((await setting()).json.upstream, 'http://127.0.0.1:11530');
  });

  test('an address or key that cannot be used is refused and changes nothing', async () => {
    const cases = [
      [{ url: 'ftp://127.0.0.1:21' }, /only http and https/],
      [{ url: 'http://user:pw@127.0.0.1:11531' }, /no user, query or fragment/],
      [{ url: 'http://127.0.0.1:11531/?key=x' }, /no user, query or fragment/],
      [{ url: 'http://127.0.0.1:8080' }, /agent's own/],
      [{ url: 'http://127.0.0.1:70000' }, /port is not a number from 1 to 65535/],
      [{ url: 'no address' }, /not an address/],
      [{ url: 'http://127.0.0.1:11531', key: 'two\nlines' }, /line break/],
      [{ url: 'http://127.0.0.1:11531', key: 7 }, /"key" must be text/],
      ['not json', /not a JSON object/],
    ];
    for (const [body, message] of cases) {
      const answer = await choose(body);
      assert.equal(answer.status, 400, `${JSON.stringify(body)}: ${answer.text}`);
      assert.match(answer.json.error.message, message, JSON.stringify(body));
      assert.ok(!answer.text.includes('pw@'), answer.text);
    }
    assert.deepEqual((await setting()).json, { upstream: 'http://127.0.0.1:11530', key: 'set', key_end: '1111', saved: false });
  });

  test('a chosen server and key are kept privately, used at once and never told back', async () => {
    const chosen = await choose({ url: ' http://127.0.0.1:11531/ ', key: NEW_KEY });
    assert.equal(chosen.status, 200, chosen.text);
    assert.deepEqual(chosen.json, { upstream: 'http://127.0.0.1:11531', key: 'set', key_end: '2222', saved: true });
    const kept = JSON.parse(readFileSync(savedFile, 'utf8'));
    assert.deepEqual(kept, { url: 'http://127.0.0.1:11531', key: NEW_KEY });
    if (!WINDOWS) assert.equal(statSync(savedFile).mode & 0o777, 0o600);

    // "probar": the models the new server lists, asked afresh.
    const models = await ask('GET', '/api/v1/models', { headers: paired({ Origin: STUDIO_ORIGIN }) });
    assert.equal(models.status, 200, models.text);
    assert.deepEqual(models.json.models, ['second-model']);
    second.queue(streamed(['hola']));
    const answer = await studioPrompt('gpt', 'hola');
    assert.equal(answer.status, 200, answer.text);
    assert.equal(second.requests.at(-1).headers.authorization, 'Bearer ' + NEW_KEY);
    assert.equal(first.requests.length, 0);

    // The key stays with its host: another port keeps it, another host name loses it.
    assert.equal((await choose({ url: 'http://127.0.0.1:11530' })).json.key, 'set');
    const elsewhere = await choose({ url: 'http://localhost:11531' });
    assert.deepEqual(elsewhere.json, { upstream: 'http://localhost:11531', key: 'not set', saved: true });
    assert.deepEqual(JSON.parse(readFileSync(savedFile, 'utf8')), { url: 'http://localhost:11531' });
    second.queue(streamed(['sin clave']));
    assert.equal((await studioPrompt('gpt', 'hola')).status, 200);
    assert.equal(second.requests.at(-1).headers.authorization, undefined);
    assert.ok(!bridge.console().includes(NEW_KEY) && !bridge.console().includes(ENV_KEY), bridge.console());
  });

  test('the saved choice outlives the bridge and wins over the environment', async () => {
    assert.equal((await choose({ url: 'http://127.0.0.1:11531', key: NEW_KEY })).status, 200);
    await bridge.stop();
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11530', VANTREL_LLM_KEY: ENV_KEY, VANTREL_BRIDGE_KEY_FILE: keyFile });
    assert.deepEqual((await setting()).json, { upstream: 'http://127.0.0.1:11531', key: 'set', key_end: '2222', saved: true });
    assert.match(bridge.console(), /as saved in the studio's settings/);
    assert.ok(!bridge.console().includes(NEW_KEY), bridge.console());
  });
});

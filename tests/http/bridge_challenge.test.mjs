// The agent's side of pairing with the user's bridge: a fresh challenge, the answer
// only a holder of the key can give, and a ticket, made with the key the agent keeps
// in the user's settings folder (made there when it is missing). A studio route: other
// senders are refused, and in token mode the token is needed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { call, rawRequest, startAgent, WINDOWS } from './agent.mjs';

// Where the agent keeps the key under its home (under Wine, the profile's local application data).
const keyFileIn = (homeDir) => join(homeDir, WINDOWS ? 'AppData/Local/vantrel/bridge-key' : '.config/vantrel/bridge-key');

test('a challenge, its answer and a ticket under the key it makes in the user\'s settings folder', async () => {
  const agent = await startAgent();
  try {
    const first = await call('/api/bridge/challenge');
    assert.equal(first.status, 200, first.text);
    assert.equal(first.headers.get('cache-control'), 'no-store');
    const { challenge, answer, ticket } = JSON.parse(first.text);
    const keyFile = keyFileIn(agent.homeDir);
    const key = Buffer.from(readFileSync(keyFile, 'utf8').trim(), 'hex');
    assert.equal(key.length, 32);
    if (!WINDOWS) {
      assert.equal(statSync(keyFile).mode & 0o777, 0o600);
      assert.equal(statSync(dirname(keyFile)).mode & 0o777, 0o700);
    }
    const sign = (label, text) => createHmac('sha256', key).update(label + ':' + text).digest('hex');
    assert.match(challenge, /^[0-9a-f]{64}$/);
    assert.equal(answer, sign('bridge', challenge));
    const [ticketChallenge, issued, signature] = ticket.split('.');
    assert.equal(ticketChallenge, challenge);
    assert.ok(Math.abs(Number(issued) - Date.now() / 1000) < 60, issued);
    assert.equal(signature, sign('studio', challenge + '.' + issued));

    const second = JSON.parse((await call('/api/bridge/challenge')).text);
    assert.notEqual(second.challenge, challenge, 'a new challenge each time');
    assert.equal(second.answer, sign('bridge', second.challenge), 'the same key, read again');
  } finally {
    await agent.stop();
  }
});

test('only the studio may ask, with the token in token mode', async () => {
  const agent = await startAgent({ env: { QUORVEN_TOKEN: 'pairing-test-token' } });
  try {
    const cases = [
      ['the studio with the token', { 'X-Vantrel-Token': 'pairing-test-token', Origin: 'http://localhost:8080' }, 200],
      ['the studio without the token', { Origin: 'http://localhost:8080' }, 401],
      ['another site with the token', { 'X-Vantrel-Token': 'pairing-test-token', Origin: 'http://evil.example' }, 403],
      ['another localhost port', { 'X-Vantrel-Token': 'pairing-test-token', 'Sec-Fetch-Site': 'same-site' }, 403],
    ];
    for (const [label, headers, status] of cases) {
      const reply = await rawRequest('GET', '/api/bridge/challenge', { headers });
      assert.equal(reply.status, status, label);
      if (status !== 200) assert.doesNotMatch(reply.text, /answer|ticket/, label);
    }
  } finally {
    await agent.stop();
  }
});

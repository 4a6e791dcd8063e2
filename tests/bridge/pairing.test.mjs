// The bridge serves only its user: another account on the machine can neither spend
// the model key nor learn which model server stands behind it, and the user's own
// agent and bridge agree on their key whichever of them starts first.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmodSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { ask, BIN, pairingFor, startBridge, STUDIO_ORIGIN } from './bridge.mjs';
import { startUpstream, streamed } from './upstream-stand-in.mjs';

process.env.VANTREL_BIN ||= join(dirname(BIN), 'vantrel');
const { call, startAgent } = await import('../http/agent.mjs');

const UPSTREAM = 'http://127.0.0.1:11503';
const AS_NOBODY = ['--reuid=65534', '--regid=65534', '--clear-groups'];

// Runs the requests as another account (nobody) and resolves with what it got back:
// [{ status, text }] in order, or { error } for a request that failed.
function requestsAsNobody(requests) {
  const script = `
    const http = require('node:http');
    const one = (r) => new Promise((resolve) => {
      const request = http.request({ host: '127.0.0.1', port: 3001, method: r.method, path: r.path,
        headers: { Host: 'localhost:3001', ...r.headers }, timeout: 5000 }, (reply) => {
        let text = '';
        reply.setEncoding('utf8').on('data', (d) => { text += d; }).on('end', () => resolve({ status: reply.statusCode, text }));
      });
      request.on('timeout', () => request.destroy(new Error('no answer within 5 s')));
      request.on('error', (error) => resolve({ error: error.message }));
      request.end(r.body);
    });
    (async () => {
      const out = [];
      for (const r of JSON.parse(process.argv[1])) out.push(await one(r));
      process.stdout.write(JSON.stringify(out));
    })();`;
  return new Promise((resolve, reject) => {
    execFile('setpriv', [...AS_NOBODY, process.execPath, '-e', script, JSON.stringify(requests)],
      { timeout: 30000, cwd: '/' }, (error, stdout, stderr) => {
        if (error) reject(new Error(`${error.message}\n${stderr}`));
        else resolve(JSON.parse(stdout));
      });
  });
}

describe('another account on the machine', { timeout: 90000 }, () => {
  let upstream;
  let bridge;

  before(async () => {
    upstream = await startUpstream({ port: 11503, models: ['secret-model-name'] });
    bridge = await startBridge({ VANTREL_LLM_URL: UPSTREAM, VANTREL_LLM_KEY: 'sk-user-key' });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });

  test('cannot read the key, spend the model key with any ticket it can make, or learn the upstream', async () => {
    const key = readFileSync(bridge.keyFile, 'utf8').trim();
    const fresh = pairingFor(bridge.keyFile);
    const prompt = JSON.stringify({ prompt: '[QUORVEN Vantrel] Model: gpt\nhola', tenant_id: 'talvor_core' });
    const challenge = 'ab'.repeat(32);
    const now = Math.floor(Date.now() / 1000);
    const otherKeyFile = join(mkdtempSync(join(tmpdir(), 'vantrel-other-key-')), 'k');
    writeFileSync(otherKeyFile, randomBytes(32).toString('hex') + '\n');
    const other = pairingFor(otherKeyFile, { issuedAt: now });
    const postWith = (headers) => ({ method: 'POST', path: '/api/v1/prompt', headers: { 'Content-Type': 'application/json', ...headers }, body: prompt });
    const cases = [
      // [label, request, status]
      ['a prompt without a ticket', postWith({}), 401],
      ['a prompt as the studio, without a ticket', postWith({ Origin: STUDIO_ORIGIN, Authorization: 'Bearer stolen' }), 401],
      ['a ticket of another key', postWith({ 'X-Vantrel-Ticket': other.ticket }), 401],
      ['the bridge\'s own answer used as a ticket', postWith({ 'X-Vantrel-Ticket': `${fresh.challenge}.${now}.${fresh.answer}` }), 401],
      ['a ticket with a made-up signature', postWith({ 'X-Vantrel-Ticket': `${challenge}.${now}.${'0'.repeat(64)}` }), 401],
      ['the key itself as a ticket', postWith({ 'X-Vantrel-Ticket': key }), 401],
      ['a plain health probe', { method: 'GET', path: '/health' }, 200],
      ['a health probe with a challenge', { method: 'GET', path: '/health?challenge=' + challenge }, 200],
      ['a health probe with a challenge that is none', { method: 'GET', path: '/health?challenge=../../etc' }, 400],
      ['a health probe with a forged ticket', { method: 'GET', path: '/health', headers: { 'X-Vantrel-Ticket': other.ticket } }, 401],
    ];
    // The bridge has found its server before the attempts, so every answer could tell of it.
    await (async () => {
      const deadline = Date.now() + 8000;
      while ((await ask('GET', '/health')).status !== 200) {
        if (Date.now() > deadline) throw new Error('the bridge did not reach its model server');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    })();
    const readKey = await new Promise((resolve) => {
      execFile('setpriv', [...AS_NOBODY, 'cat', bridge.keyFile], { timeout: 10000 }, (error) => resolve(error ? 'refused' : 'read'));
    });
    assert.equal(readKey, 'refused', 'another account cannot read the key file');

    const answers = await requestsAsNobody(cases.map(([, request]) => request));
    cases.forEach(([label, , status], index) => {
      const got = answers[index];
      assert.equal(got.status, status, `${label}: ${JSON.stringify(got)}`);
      for (const secret of ['11503', 'secret-model-name', 'sk-user-key', 'model server']) {
        assert.ok(!got.text.includes(secret), `${label} tells "${secret}": ${got.text}`);
      }
    });
    assert.deepEqual(JSON.parse(answers[6].text), { status: 'ok' });
    assert.deepEqual(Object.keys(JSON.parse(answers[7].text)), ['status', 'answer']);
    assert.match(JSON.parse(answers[7].text).answer, /^[0-9a-f]{64}$/, 'a challenge is answered for anyone');
    assert.equal(upstream.requests.length, 0, 'no prompt reached the model server');
    assert.match(JSON.parse(answers[0].text).error.message, /X-Vantrel-Ticket/);

    // The user's own studio, with the agent's ticket, is answered and told everything.
    upstream.queue(streamed(['sí']));
    const own = await ask('POST', '/api/v1/prompt', { headers: { 'Content-Type': 'application/json', 'X-Vantrel-Ticket': fresh.ticket }, body: prompt });
    assert.equal(own.status, 200, own.text);
    const health = await ask('GET', '/health', { headers: { 'X-Vantrel-Ticket': pairingFor(bridge.keyFile).ticket } });
    assert.deepEqual(health.json, { status: 'ok', upstream: UPSTREAM, models: ['secret-model-name'] });
  });

  test('a ticket is taken for five minutes from its issue, and not from the future', async () => {
    const now = Math.floor(Date.now() / 1000);
    const cases = [[now - 280, 200], [now - 320, 401], [now + 120, 401]];
    for (const [issuedAt, status] of cases) {
      const { ticket } = pairingFor(bridge.keyFile, { issuedAt });
      const reply = await ask('GET', '/health', { headers: { 'X-Vantrel-Ticket': ticket } });
      assert.equal(reply.status, status, `issued ${issuedAt - now} s from now: ${reply.text}`);
    }
  });
});

describe('the user\'s agent and bridge share their key with no setting', { timeout: 120000 }, () => {
  // The agent's challenge, answered by the bridge and its ticket taken.
  async function pairedThroughTheAgent() {
    const reply = await call('/api/bridge/challenge');
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.headers.get('cache-control'), 'no-store');
    const pairing = JSON.parse(reply.text);
    const health = await ask('GET', '/health?challenge=' + pairing.challenge, { headers: { Origin: STUDIO_ORIGIN } });
    assert.equal(health.json.answer, pairing.answer, 'the bridge gives the agent\'s answer');
    const prompt = await ask('POST', '/api/v1/prompt', {
      headers: { Origin: STUDIO_ORIGIN, 'Content-Type': 'application/json', 'X-Vantrel-Ticket': pairing.ticket },
      body: { prompt: 'hola', tenant_id: 'talvor_core' },
    });
    assert.equal(prompt.status, 200, prompt.text);
  }

  let upstream;
  before(async () => { upstream = await startUpstream({ port: 11504 }); });
  after(async () => { await upstream?.close(); });

  for (const order of ['the bridge first', 'the agent first']) {
    test(order, async () => {
      const home = mkdtempSync(join(tmpdir(), 'vantrel-pair-home-'));
      const started = [];
      try {
        const startOne = async (which) => {
          if (which === 'bridge') started.push(await startBridge({ HOME: home, VANTREL_LLM_URL: 'http://127.0.0.1:11504', VANTREL_LLM_MODEL: 'm' }));
          else started.push(await startAgent({ home }));
        };
        if (order === 'the bridge first') {
          await startOne('bridge');
          await startOne('agent');
        } else {
          // The studio asks before any bridge runs: the agent makes the key, the bridge later reads it.
          await startOne('agent');
          assert.equal((await call('/api/bridge/challenge')).status, 200);
          await startOne('bridge');
        }
        upstream.queue(streamed(['ok']));
        await pairedThroughTheAgent();
        const keyFile = join(home, '.config/vantrel/bridge-key');
        assert.equal(statSync(keyFile).mode & 0o777, 0o600);
        assert.equal(statSync(dirname(keyFile)).mode & 0o777, 0o700);
      } finally {
        for (const program of started.reverse()) await program.stop();
      }
    });
  }

  test('a key file others may read is refused by both, saying so', async () => {
    const home = mkdtempSync(join(tmpdir(), 'vantrel-pair-home-'));
    const keyFile = join(home, 'loose-key');
    const started = [];
    try {
      started.push(await startBridge({ VANTREL_BRIDGE_KEY_FILE: keyFile, VANTREL_LLM_URL: 'http://127.0.0.1:11504' }));
      chmodSync(keyFile, 0o644);
      started.push(await startAgent({ home, env: { VANTREL_BRIDGE_KEY_FILE: keyFile } }));
      const challenge = await call('/api/bridge/challenge');
      assert.equal(challenge.status, 503);
      assert.match(challenge.text, /may be read or changed by other accounts \(mode 0644\); make it private with: chmod 600/);
      const health = await ask('GET', '/health?challenge=' + 'ab'.repeat(32));
      assert.equal(health.status, 503);
      assert.doesNotMatch(health.text, /loose-key/, 'the caller is not told where the key is');
      // The bridge's console line travels through a pipe: it may reach this process after the reply.
      const deadline = Date.now() + 5000;
      while (!/loose-key may be read or changed by other accounts/.test(started[0].stderr()) && Date.now() < deadline)
        await new Promise((r) => setTimeout(r, 50));
      assert.match(started[0].stderr(), /loose-key may be read or changed by other accounts/);
    } finally {
      for (const program of started.reverse()) await program.stop();
    }
  });
});

// Who may talk to the bridge: its own host names only, the studio's origin only
// (refused before anything goes upstream), and a preflight the browser accepts.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ask, paired, rawStatus, startBridge, STUDIO_ORIGIN } from './bridge.mjs';
import { startUpstream, streamed } from './upstream-stand-in.mjs';

describe('request gate', { timeout: 60000 }, () => {
  let upstream;
  let bridge;
  const prompt = JSON.stringify({ prompt: '[QUORVEN Vantrel] Model: gpt\nhola', tenant_id: 'talvor_core' });

  before(async () => {
    upstream = await startUpstream({ port: 11502 });
    bridge = await startBridge({ VANTREL_LLM_URL: 'http://127.0.0.1:11502', VANTREL_LLM_MODEL: 'm' });
  });
  after(async () => {
    await bridge?.stop();
    await upstream?.close();
  });
  beforeEach(() => { upstream.requests.length = 0; });

  test('Host: only the bridge\'s own loopback names with its port', async () => {
    const cases = [
      ['localhost:3001', 200], ['LOCALHOST:3001', 200], ['127.0.0.1:3001', 200], ['[::1]:3001', 200],
      ['localhost', 403], ['localhost:8080', 403], ['evil.example:3001', 403], ['127.0.0.1.nip.io:3001', 403],
    ];
    for (const [host, status] of cases) {
      const reply = await ask('GET', '/health', { headers: { Host: host } });
      assert.equal(reply.status, status, JSON.stringify(host));
    }
    const twoHosts = 'GET /health HTTP/1.1\r\nHost: localhost:3001\r\nHost: localhost:3001\r\nConnection: close\r\n\r\n';
    assert.equal(await rawStatus(twoHosts), 403);
    assert.equal(await rawStatus('GET /health HTTP/1.1\r\nConnection: close\r\n\r\n'), 403, 'no Host at all');
  });

  test('Origin: any but the studio\'s is refused with 403 and nothing goes upstream', async () => {
    const cases = [
      ['http://evil.example', 403], ['http://localhost:8080/', 403], ['http://127.0.0.1:8080', 403],
      ['null', 403], ['http://localhost:3001', 403], [STUDIO_ORIGIN, 200], [undefined, 200],
    ];
    for (const [origin, status] of cases) {
      if (status === 200) upstream.queue(streamed(['ok']));
      const headers = paired({ 'Content-Type': 'application/json', ...(origin ? { Origin: origin } : {}) });
      const reply = await ask('POST', '/api/v1/prompt', { headers, body: prompt });
      assert.equal(reply.status, status, String(origin));
    }
    const crossSite = await ask('POST', '/api/v1/prompt', { headers: paired({ 'Sec-Fetch-Site': 'cross-site' }), body: prompt });
    assert.equal(crossSite.status, 403);
    assert.equal(upstream.requests.length, 2, 'only the allowed requests reached the model server');
  });

  test('preflight: granted to the studio for its headers (the ticket too), refused to others', async () => {
    const preflight = (origin, method = 'POST', path = '/api/v1/prompt') => ask('OPTIONS', path, {
      headers: { Origin: origin, 'Access-Control-Request-Method': method, 'Access-Control-Request-Headers': 'authorization,content-type' },
    });
    const granted = await preflight(STUDIO_ORIGIN);
    assert.equal(granted.status, 204);
    assert.equal(granted.headers['access-control-allow-origin'], STUDIO_ORIGIN);
    assert.match(granted.headers['access-control-allow-methods'], /\bPOST\b/);
    const allowedHeaders = granted.headers['access-control-allow-headers'].toLowerCase().split(/,\s*/);
    for (const name of ['authorization', 'content-type', 'x-vantrel-ticket']) {
      assert.ok(allowedHeaders.includes(name), name);
    }
    assert.equal((await preflight(STUDIO_ORIGIN, 'GET', '/health')).status, 204);
    assert.equal((await preflight('http://evil.example')).status, 403);
    assert.equal((await preflight(STUDIO_ORIGIN, 'DELETE')).status, 403);
    assert.equal(upstream.requests.length, 0);
  });

  test('routes and methods', async () => {
    const cases = [
      ['GET', '/', 404], ['GET', '/api/v1/prompt', 405], ['PUT', '/health', 405], ['POST', '/health', 405],
      ['GET', '/health?x=1', 200], ['HEAD', '/health', 200], ['GET', '/v1/chat/completions', 404],
    ];
    for (const [method, path, status] of cases) {
      const reply = await ask(method, path, { headers: { Origin: STUDIO_ORIGIN } });
      assert.equal(reply.status, status, `${method} ${path}`);
    }
  });
});

describe('settings the bridge will not use', { timeout: 60000 }, () => {
  const cases = [
    ['the agent\'s own port', 'http://localhost:8080', /port 8080 on this machine, which is the agent's own/],
    ['the agent\'s own port by address', 'http://127.0.0.1:8080/v1', /port 8080/],
    ['not http', 'ftp://127.0.0.1:11434', /only http and https/],
    ['a key in the address', 'http://user:sk-secret@127.0.0.1:11434', /VANTREL_LLM_KEY/],
  ];
  for (const [label, url, message] of cases) {
    test(label, async () => {
      const bridge = await startBridge({ VANTREL_LLM_URL: url, VANTREL_LLM_MODEL: 'm' });
      try {
        const health = await ask('GET', '/health', { headers: paired() });
        assert.equal(health.status, 503);
        assert.match(health.json.error.message, message);
        const reply = await ask('POST', '/api/v1/prompt', { headers: paired(), body: { prompt: 'hola' } });
        assert.equal(reply.status, 503);
        assert.match(reply.json.error.message, message);
        assert.doesNotMatch(bridge.console() + health.text, /sk-secret/);
      } finally {
        await bridge.stop();
      }
    });
  }
});

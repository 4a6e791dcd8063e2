// The gate every request passes: replies under /api/ never run as pages, only the
// studio's own requests reach the API, redirects cannot be made to carry headers,
// pages cannot be framed by others, bodies have a limit, and the opt-in token.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, tempDir } from '../http/agent.mjs';
import { exchange } from './wire.mjs';

const OWN = 'http://localhost:8080';
let agent;
let project;
before(async () => {
  project = tempDir('vantrel-gate-');
  writeFileSync(join(project, 'evil.html'), '<!doctype html><script>fetch("/api/exec/run")</script>');
  writeFileSync(join(project, 'plain.txt'), 'plain');
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

const json = { 'Content-Type': 'application/json' };
// Every API route with a request it answers, and one it refuses.
const apiRequests = [
  ['GET', '/api/fs/tree'], ['GET', '/api/fs/read?path=evil.html'], ['GET', '/api/fs/read?path=missing'],
  ['GET', '/api/fs/read'], ['GET', '/api/fs/home'], ['GET', '/api/fs/browse'], ['GET', '/api/start-folder'],
  ['POST', '/api/fs/write', '{"path":"w.txt","content":"x"}'], ['GET', '/api/fs/write'], ['POST', '/api/fs/write', '{'],
  ['POST', '/api/fs/chdir', '{"path":""}'], ['POST', '/api/fs/mkdir', '{"path":""}'],
  ['POST', '/api/exec/run', '{"command":"true"}'], ['OPTIONS', '/api/exec/run'], ['GET', '/api/bridge/challenge'],
  ['GET', '/api/unknown'], ['GET', '/api/fs/tree', undefined, { Origin: 'http://evil.example' }],
  ['GET', '/api/fs/tree', undefined, { Host: 'evil.example' }],
];

test('every reply under /api/ is sandboxed and never sniffed; the read route keeps its body and type', { timeout: 30000 }, async () => {
  for (const [method, path, body, headers] of apiRequests) {
    const reply = await rawRequest(method, path, { body, headers: { ...json, ...headers } });
    const label = `${method} ${path} ${JSON.stringify(headers ?? {})} → ${reply.status}`;
    assert.equal(reply.headers['content-security-policy'], 'sandbox', label);
    assert.equal(reply.headers['x-content-type-options'], 'nosniff', label);
  }
  const read = await rawRequest('GET', '/api/fs/read?path=evil.html');
  assert.equal(read.status, 200);
  assert.equal(read.headers['content-type'], 'text/html; charset=utf-8');
  assert.equal(read.text, '<!doctype html><script>fetch("/api/exec/run")</script>');
  assert.equal((await rawRequest('GET', '/api/fs/read?path=plain.txt')).headers['content-type'], 'text/plain; charset=utf-8');
});

test('navigations, frames and other localhost ports are refused unless the Origin is the allowed one', { timeout: 30000 }, async () => {
  const cases = [
    // [label, headers, allowed]
    ['fetch from the studio', { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Dest': 'empty', 'Sec-Fetch-Mode': 'cors' }, true],
    ['image of the studio', { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Dest': 'image' }, true],
    ['no fetch metadata (a program)', {}, true],
    ['typed into the address bar', { 'Sec-Fetch-Site': 'none', 'Sec-Fetch-Dest': 'document' }, false],
    ['link clicked in the studio', { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Dest': 'document' }, false],
    ...['iframe', 'frame', 'object', 'embed', 'IFRAME'].map((dest) =>
      [`framed as ${dest}`, { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Dest': dest }, false]),
    ['another localhost port', { 'Sec-Fetch-Site': 'same-site', 'Sec-Fetch-Dest': 'empty' }, false],
    ['another localhost port framing', { 'Sec-Fetch-Site': 'same-site', 'Sec-Fetch-Dest': 'iframe' }, false],
    ['unknown fetch site', { 'Sec-Fetch-Site': 'elsewhere' }, false],
    ['form post of the studio', { 'Sec-Fetch-Site': 'same-origin', 'Sec-Fetch-Dest': 'document', Origin: OWN }, true],
    ['same-site with the allowed Origin', { 'Sec-Fetch-Site': 'same-site', Origin: OWN }, true],
    ['same-site with another Origin', { 'Sec-Fetch-Site': 'same-site', Origin: 'http://localhost:3000' }, false],
  ];
  for (const [label, headers, allowed] of cases) {
    const reply = await rawRequest('GET', '/api/fs/read?path=evil.html', { headers });
    assert.equal(reply.status, allowed ? 200 : 403, label);
    if (!allowed) assert.equal(reply.headers['access-control-allow-origin'], undefined, label);
    const run = await rawRequest('POST', '/api/exec/run', {
      headers: { ...json, ...headers }, body: JSON.stringify({ command: 'echo ran > ran.txt' }),
    });
    assert.equal(run.status, allowed ? 200 : 403, `run: ${label}`);
    assert.equal(existsSync(join(project, 'ran.txt')), allowed, `run: ${label}`);
    rmSync(join(project, 'ran.txt'), { force: true });
  }
  // Pages and the agent card stay open to navigations and frames of the studio's own.
  for (const path of ['/', '/.well-known/agent-card.json']) {
    const reply = await rawRequest('GET', path, { headers: { 'Sec-Fetch-Site': 'none', 'Sec-Fetch-Dest': 'document' } });
    assert.equal(reply.status, 200, path);
  }
});

test('another localhost port is let in when it is the allowed origin', { timeout: 30000 }, async () => {
  await startAgentWith({ QUORVEN_ALLOWED_ORIGIN: 'http://localhost:3000' });
  try {
    const reply = await rawRequest('GET', '/api/fs/home', {
      headers: { 'Sec-Fetch-Site': 'same-site', 'Sec-Fetch-Dest': 'empty', Origin: 'http://localhost:3000' },
    });
    assert.equal(reply.status, 200);
    const framed = await rawRequest('GET', '/api/fs/home', { headers: { 'Sec-Fetch-Site': 'same-site', 'Sec-Fetch-Dest': 'iframe' } });
    assert.equal(framed.status, 403);
  } finally {
    await restoreAgent();
  }
});

test('a studio on another site is let in when it is the allowed origin, and only it', { timeout: 30000 }, async () => {
  await startAgentWith({ QUORVEN_ALLOWED_ORIGIN: 'https://studio.example' });
  try {
    const cases = [
      ['the allowed site', { Origin: 'https://studio.example' }, 200],
      ['another site', { Origin: 'https://evil.example' }, 403],
      ['no Origin', {}, 403],
    ];
    for (const [label, headers, status] of cases) {
      const reply = await rawRequest('GET', '/api/fs/home', {
        headers: { Host: 'localhost:8080', 'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Dest': 'empty', ...headers },
      });
      assert.equal(reply.status, status, label);
    }
  } finally {
    await restoreAgent();
  }
});

test('a redirect never carries a line break or a foreign host from the path', { timeout: 30000 }, async () => {
  const cases = [
    ['/a%0d%0aSet-Cookie:%20x=1%0d%0a%0d%0a/index.html', '/a%0D%0ASet-Cookie%3A%20x%3D1%0D%0A%0D%0A/'],
    ['/assets%0aX-Injected:%201', null],
    ['/x%0d%0a%0d%0a%3Cscript%3Ealert(1)%3C/script%3E/index.html', '/x%0D%0A%0D%0A%3Cscript%3Ealert%281%29%3C/script%3E/'],
    ['/%0d/index.html', '/%0D/'],
    ['//evil.example/index.html', '/evil.example/'],
    ['/%2F/evil.example/index.html', '/evil.example/'],
    ['/assets?"><script>x</script>', '/assets/?"><script>x</script>'],
  ];
  for (const [path, location] of cases) {
    const { data } = await exchange([`GET ${path} HTTP/1.1\r\nHost: localhost:8080\r\nConnection: close\r\n\r\n`]);
    const text = data.toString('latin1');
    const head = text.slice(0, text.indexOf('\r\n\r\n'));
    assert.ok(!/^(Set-Cookie|X-Injected)/im.test(head), `${path}: ${head}`);
    for (const line of head.split('\r\n')) assert.ok(!line.includes('\r') && !line.includes('\n'), line);
    if (location !== null) {
      assert.match(head, /^HTTP\/1\.1 301 /, path);
      assert.equal(/^Location: (.*)$/m.exec(head)?.[1], location, path);
      assert.ok(!text.slice(head.length).includes('<script>'), `${path}: the body escapes the address`);
    }
  }
});

// The content policy of the build's default settings: the agent itself, the local
// bridge and the local identity emulator, nothing else.
const DEFAULT_PAGE_POLICY = {
  'connect-src': ["'self'", 'http://localhost:3001', 'http://127.0.0.1:3001', 'http://127.0.0.1:9099'],
  'img-src': ["'self'", 'data:'],
  'media-src': ["'self'"],
  'font-src': ["'self'", 'data:'],
  'frame-src': ["'self'", 'http://127.0.0.1:9099'],
  'object-src': ["'none'"],
  'base-uri': ["'self'"],
  'frame-ancestors': ["'self'"],
};

const policyDirectives = (policy) => Object.fromEntries(
  policy.split(';').map((directive) => directive.trim().split(/\s+/)).map(([name, ...sources]) => [name, sources]));

test('the studio\'s pages cannot be framed by other sites, and reach only the places of their settings', { timeout: 30000 }, async () => {
  for (const path of ['/', '/app.js', '/assets/', '/assets', '/index.html', '/nothing.html']) {
    const reply = await rawRequest('GET', path);
    assert.deepEqual(policyDirectives(reply.headers['content-security-policy']), DEFAULT_PAGE_POLICY, path);
    assert.equal(reply.headers['x-frame-options'], 'SAMEORIGIN', path);
  }
  // The preview's frame page: a sandbox of its own, reaching only the agent's own origin.
  const preview = await rawRequest('GET', '/preview.html?load=3');
  assert.equal(preview.status, 200);
  const previewPolicy = policyDirectives(preview.headers['content-security-policy']);
  assert.deepEqual(previewPolicy.sandbox, ['allow-scripts', 'allow-forms']);
  for (const directive of ['default-src', 'connect-src', 'form-action', 'frame-src', 'base-uri', 'frame-ancestors']) {
    assert.deepEqual(previewPolicy[directive], ["'self'"], directive);
  }
});

// Replaces the suite's agent with one started with the given settings.
async function startAgentWith(env) {
  await agent.stop();
  agent = await startAgent({ args: [project], env });
  return agent;
}
async function restoreAgent() {
  await agent.stop();
  agent = await startAgent({ args: [project] });
}

test('bodies beyond the limit are refused with 413 before they are read', { timeout: 30000 }, async () => {
  await startAgentWith({ QUORVEN_MAX_BODY: '1000' });
  try {
    const content = (n) => JSON.stringify({ path: 'big.txt', content: 'x'.repeat(n) });
    const fits = content(1000 - content(0).length);
    assert.equal(fits.length, 1000);
    assert.equal((await rawRequest('POST', '/api/fs/write', { headers: json, body: fits })).status, 200);
    const over = await rawRequest('POST', '/api/fs/write', { headers: json, body: content(1001 - content(0).length) });
    assert.equal(over.status, 413);
    assert.equal(over.text, 'Request body too large\n');
    assert.equal(over.headers['access-control-allow-origin'], OWN);
    // A chunked body is held to the limit as it comes.
    const chunk = content(5000);
    const chunked = await exchange([
      `POST /api/fs/write HTTP/1.1\r\nHost: localhost:8080\r\nTransfer-Encoding: chunked\r\n\r\n${chunk.length.toString(16)}\r\n${chunk}\r\n0\r\n\r\n`,
    ]);
    assert.equal(chunked.status, 413);
    assert.equal((await rawRequest('GET', '/api/fs/read?path=big.txt')).text, 'x'.repeat(1000 - content(0).length));
    // A refusal on the head wins over the size: the sender is told first.
    const foreign = await rawRequest('POST', '/api/fs/write', { headers: { ...json, Origin: 'http://evil.example' }, body: content(5000) });
    assert.equal(foreign.status, 403);
  } finally {
    await restoreAgent();
  }
});

test('token mode: the API needs the token, the page and the card do not, and the log never shows it', { timeout: 30000 }, async () => {
  // A secret of one's own may hold any character: the address escapes it as one piece of the fragment.
  for (const setting of ['auto', 'correct horse&battery=%staple+#1']) {
    const started = await startAgentWith({ QUORVEN_TOKEN: setting });
    try {
      // The address to open is on standard output, once it is printed.
      const deadline = Date.now() + 5000;
      while (!/#token=/.test(started.stdout()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const printed = /http:\/\/localhost:8080\/#token=([^\s]+)/.exec(started.stdout())?.[1];
      assert.ok(printed, started.stdout());
      const token = decodeURIComponent(printed);
      if (setting === 'auto') assert.match(token, /^[0-9a-f]{48}$/);
      else assert.equal(token, setting);
      const cases = [
        ['no token', {}, 401],
        ['wrong token', { 'X-Vantrel-Token': token.slice(0, -1) + (token.endsWith('0') ? '1' : '0') }, 401],
        ['token too short', { 'X-Vantrel-Token': token.slice(1) }, 401],
        ['token as a query', {}, 401, `?token=${encodeURIComponent(token)}`],
        ['empty token', { 'X-Vantrel-Token': '' }, 401],
        ['token twice', { 'X-Vantrel-Token': [token, 'other'] }, 401],
        ['the token', { 'X-Vantrel-Token': token }, 200],
        ['the token, name in any case', { 'x-vantrel-token': token }, 200],
      ];
      for (const [label, headers, status, query = ''] of cases) {
        const home = await rawRequest('GET', `/api/fs/home${query}`, { headers });
        assert.equal(home.status, status, `${setting}: ${label}`);
        if (status === 401) assert.equal(home.headers['access-control-allow-origin'], OWN, label);
        // The start folder names a folder of the user's disk: the token guards it too.
        assert.equal((await rawRequest('GET', '/api/start-folder', { headers })).status, status, `${setting}: start folder with ${label}`);
        const run = await rawRequest('POST', '/api/exec/run', { headers: { ...json, ...headers }, body: '{"command":"echo ran > ran.txt"}' });
        assert.equal(run.status, status, `${setting}: run with ${label}`);
        assert.equal(existsSync(join(project, 'ran.txt')), status === 200);
        rmSync(join(project, 'ran.txt'), { force: true });
      }
      // The sender check still comes first.
      assert.equal((await rawRequest('GET', '/api/fs/home', { headers: { Origin: 'http://evil.example', 'X-Vantrel-Token': token } })).status, 403);
      for (const path of ['/', '/app.js', '/.well-known/agent-card.json']) assert.equal((await rawRequest('GET', path)).status, 200, path);
      assert.ok(!started.stderr().includes(token) && !started.stderr().includes(printed), 'the token is not logged');
    } finally {
      await agent.stop();
    }
  }
  await restoreAgent();
});

test('without a token setting the API stays open as before', { timeout: 30000 }, async () => {
  assert.equal((await rawRequest('GET', '/api/fs/home')).status, 200);
  assert.ok(!agent.stdout().includes('#token='));
});

// The carried studio files and the agent card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { startAgent, rawRequest, tempDir } from './agent.mjs';

const publicDir = new URL('../../public/', import.meta.url);
let agent;
before(async () => { agent = await startAgent({ args: [tempDir()] }); });
after(() => agent.stop());

test('carried files are served with their types and no time stamp', async () => {
  const cases = [
    { path: '/', file: 'index.html', type: 'text/html; charset=utf-8' },
    { path: '/app.js', file: 'app.js', type: 'text/javascript; charset=utf-8' },
    { path: '/styles.css', file: 'styles.css', type: 'text/css; charset=utf-8' },
    { path: '/assets/kerro-vespra.jpg', file: 'assets/kerro-vespra.jpg', type: 'image/jpeg' },
    { path: '/favicon.ico', file: 'favicon.ico' },
  ];
  for (const c of cases) {
    const reply = await rawRequest('GET', c.path);
    assert.equal(reply.status, 200, c.path);
    if (c.type) assert.equal(reply.headers['content-type'], c.type, c.path);
    assert.equal(reply.headers['last-modified'], undefined);
    assert.equal(reply.headers['access-control-allow-origin'], undefined);
    assert.deepEqual(reply.body, readFileSync(new URL(c.file, publicDir)), c.path);
  }
  const icon = readFileSync(new URL('favicon.ico', publicDir));
  assert.deepEqual(icon, readFileSync(new URL('assets/kerro-vespra.jpg', publicDir)));
  assert.deepEqual([...icon.subarray(0, 3)], [0xff, 0xd8, 0xff]);
});

test('redirects, listings and misses', async () => {
  const cases = [
    { path: '/index.html', status: 301, location: '/' },
    { path: '/assets', status: 301, location: '/assets/' },
    { path: '/assets?x=1', status: 301, location: '/assets/?x=1' },
    { path: '/assets/', status: 200, contains: 'kerro-vespra.jpg' },
    { path: '/nothing.js', status: 404, text: '404 page not found\n' },
    { path: '/api/fs/tree/', status: 404, text: '404 page not found\n' },
    { path: '/api/unknown', status: 404, text: '404 page not found\n' },
    { path: '/../../etc/passwd', status: 404 },
    { path: '/./app.js', status: 200 },
  ];
  for (const c of cases) {
    const reply = await rawRequest('GET', c.path);
    assert.equal(reply.status, c.status, c.path);
    if (c.location) assert.equal(reply.headers.location, c.location, c.path);
    if (c.text) assert.equal(reply.text, c.text, c.path);
    if (c.contains) {
      assert.ok(reply.text.includes(c.contains), c.path);
      assert.equal(reply.headers['content-type'], 'text/html; charset=utf-8');
    }
  }
});

test('byte ranges', async () => {
  const whole = readFileSync(new URL('assets/kerro-vespra.jpg', publicDir));
  const part = await rawRequest('GET', '/assets/kerro-vespra.jpg', { headers: { Range: 'bytes=0-9' } });
  assert.equal(part.status, 206);
  assert.equal(part.headers['content-range'], `bytes 0-9/${whole.length}`);
  assert.deepEqual(part.body, whole.subarray(0, 10));
  const tail = await rawRequest('GET', '/assets/kerro-vespra.jpg', { headers: { Range: 'bytes=-4' } });
  assert.deepEqual(tail.body, whole.subarray(whole.length - 4));
  const beyond = await rawRequest('GET', '/assets/kerro-vespra.jpg', { headers: { Range: `bytes=${whole.length}-` } });
  assert.equal(beyond.status, 416);
  assert.equal(beyond.headers['content-range'], `bytes */${whole.length}`);
});

test('carried files can be revalidated by their content tag', async () => {
  const first = await rawRequest('GET', '/app.js');
  const tag = first.headers.etag;
  assert.match(tag, /^"[0-9a-f]{20}"$/);
  assert.equal(first.headers['cache-control'], 'no-cache');
  for (const header of [tag, `W/${tag}`, `"other", ${tag}`, '*']) {
    const again = await rawRequest('GET', '/app.js', { headers: { 'If-None-Match': header } });
    assert.equal(again.status, 304, header);
    assert.equal(again.body.length, 0, header);
  }
  const stale = await rawRequest('GET', '/app.js', { headers: { 'If-None-Match': '"other"' } });
  assert.equal(stale.status, 200);
  assert.deepEqual(stale.body, first.body);
  assert.notEqual((await rawRequest('GET', '/styles.css')).headers.etag, tag);
});

test('files asked for under the build\'s version may be kept for good, others revalidate', async () => {
  const settings = (await rawRequest('GET', '/settings.js')).text;
  const version = /carriedVersion: "([0-9a-f]+)"/.exec(settings)?.[1];
  assert.ok(version, 'the settings name the version');
  const cases = [
    { path: `/app.js?v=${version}`, cache: 'max-age=31536000, immutable' },
    { path: '/app.js?v=0000000000000000', cache: 'no-cache' },
    { path: `/app.js?x=${version}`, cache: 'no-cache' },
    { path: '/app.js', cache: 'no-cache' },
    { path: `/settings.js?v=${version}`, cache: 'max-age=31536000, immutable' },
  ];
  for (const c of cases) {
    const reply = await rawRequest('GET', c.path);
    assert.equal(reply.status, 200, c.path);
    assert.equal(reply.headers['cache-control'], c.cache, c.path);
  }
});

test('HEAD gives the headers without the body', async () => {
  const reply = await rawRequest('HEAD', '/app.js');
  assert.equal(reply.status, 200);
  assert.equal(Number(reply.headers['content-length']), readFileSync(new URL('app.js', publicDir)).length);
  assert.equal(reply.body.length, 0);
});

test('text files go out gzip-compressed to clients that accept it, else as they are', async () => {
  const script = readFileSync(new URL('app.js', publicDir));
  const picture = readFileSync(new URL('assets/kerro-vespra.jpg', publicDir));
  const identityTag = (await rawRequest('GET', '/app.js')).headers.etag;
  const cases = [
    { name: 'accepts gzip', path: '/app.js', headers: { 'Accept-Encoding': 'gzip, deflate, br' }, gzip: true },
    { name: 'no Accept-Encoding', path: '/app.js', headers: {}, gzip: false },
    { name: 'other codings only', path: '/app.js', headers: { 'Accept-Encoding': 'br, zstd' }, gzip: false },
    { name: 'gzip refused with q=0', path: '/app.js', headers: { 'Accept-Encoding': 'gzip;q=0, *' }, gzip: false },
    { name: 'a Range counts in the identity bytes', path: '/app.js',
      headers: { 'Accept-Encoding': 'gzip', Range: 'bytes=0-9' }, gzip: false, status: 206, part: [0, 10] },
    { name: 'HEAD', method: 'HEAD', path: '/app.js', headers: { 'Accept-Encoding': 'gzip' }, gzip: true },
    { name: 'a picture is not worth compressing', path: '/assets/kerro-vespra.jpg',
      headers: { 'Accept-Encoding': 'gzip' }, gzip: false, whole: picture, vary: undefined },
  ];
  const bodies = {};
  for (const c of cases) {
    const reply = await rawRequest(c.method ?? 'GET', c.path, { headers: c.headers });
    const whole = c.whole ?? script;
    assert.equal(reply.status, c.status ?? 200, c.name);
    assert.equal(reply.headers['content-encoding'], c.gzip ? 'gzip' : undefined, c.name);
    assert.equal(reply.headers.vary, 'vary' in c ? c.vary : 'Accept-Encoding', c.name);
    assert.equal(reply.headers['last-modified'], undefined, c.name);
    assert.equal(reply.headers['content-type'], c.path === '/app.js' ? 'text/javascript; charset=utf-8' : 'image/jpeg', c.name);
    if (c.method === 'HEAD') {
      assert.equal(reply.body.length, 0, c.name);
      assert.equal(Number(reply.headers['content-length']), bodies.gzip.length, 'HEAD names the size GET sends');
      assert.equal(reply.headers.etag, bodies.gzipTag, 'HEAD names the tag GET sends');
      continue;
    }
    assert.equal(Number(reply.headers['content-length']), reply.body.length, c.name);
    if (c.gzip) {
      assert.ok(reply.body.length < whole.length / 2, c.name);
      assert.deepEqual(gunzipSync(reply.body), whole, c.name);
      assert.notEqual(reply.headers.etag, identityTag, 'each form has its own tag');
      bodies.gzip = reply.body;
      bodies.gzipTag = reply.headers.etag;
    } else {
      assert.deepEqual(reply.body, c.part ? whole.subarray(...c.part) : whole, c.name);
    }
  }
  // Each form revalidates by its own tag only.
  const revalidations = [
    { headers: { 'Accept-Encoding': 'gzip', 'If-None-Match': bodies.gzipTag }, status: 304 },
    { headers: { 'If-None-Match': identityTag }, status: 304 },
    { headers: { 'If-None-Match': bodies.gzipTag }, status: 200 },
  ];
  for (const r of revalidations) {
    const reply = await rawRequest('GET', '/app.js', { headers: r.headers });
    assert.equal(reply.status, r.status, JSON.stringify(r.headers));
    assert.equal(reply.headers.vary, 'Accept-Encoding', JSON.stringify(r.headers));
  }
});

test('the agent card is fixed, compact and the same for every method', async () => {
  const expected =
    '{"auth":{"schemes":[]},"capabilities":{"streaming":false,"tasks":true},' +
    '"description":"Local agent providing secure access to the developer\'s filesystem and terminal.",' +
    '"name":"QUORVEN Vantrel Kernel","provider":{"name":"TALVOR Cloud"},' +
    '"services":{"a2a":{"url":"http://localhost:8080"}},"skills":[' +
    '{"description":"Read file contents from the local filesystem","id":"fs_read","name":"Read File"},' +
    '{"description":"Write or overwrite file on the local filesystem","id":"fs_write","name":"Write File"},' +
    '{"description":"List files in a directory","id":"list_dir","name":"List Directory"},' +
    '{"description":"Execute a terminal command","id":"exec_cmd","name":"Execute Command"}]}\n';
  for (const method of ['GET', 'POST', 'GET']) {
    const reply = await rawRequest(method, '/.well-known/agent-card.json', { headers: { Host: '127.0.0.1:8080' } });
    assert.equal(reply.status, 200);
    assert.equal(reply.headers['content-type'], 'application/json');
    assert.equal(reply.headers['access-control-allow-origin'], 'http://localhost:8080');
    assert.equal(reply.text, expected);
  }
});

// The developer's switch: files the folder has come from the disk at each request,
// never kept by the browser; the rest are the carried copies; token mode refuses it.
test('VANTREL_STUDIO_DIR serves the page from disk where it has it', async () => {
  const folder = tempDir('vantrel-studio-dir-');
  writeFileSync(join(folder, 'index.html'), '<p>first</p>');
  writeFileSync(join(folder, '.env'), 'SECRET=1');
  const outside = tempDir('vantrel-studio-outside-');
  writeFileSync(join(outside, 'secret.txt'), 'secret');
  symlinkSync('/', join(folder, 'sys'));
  symlinkSync(outside, join(folder, 'out'));
  symlinkSync(join(folder, '.env'), join(folder, 'visible-env'));
  symlinkSync('index.html', join(folder, 'alias.html'));
  await agent.stop();
  agent = await startAgent({ args: [tempDir()], env: { VANTREL_STUDIO_DIR: folder } });
  try {
    const first = await rawRequest('GET', '/');
    assert.equal(first.status, 200);
    assert.equal(first.text, '<p>first</p>');
    assert.equal(first.headers['cache-control'], 'no-store');
    assert.equal(first.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(first.headers['x-frame-options'], 'SAMEORIGIN');
    writeFileSync(join(folder, 'index.html'), '<p>edited</p>');
    assert.equal((await rawRequest('GET', '/')).text, '<p>edited</p>');
    const carried = await rawRequest('GET', '/app.js');
    assert.deepEqual(carried.body, readFileSync(new URL('app.js', publicDir)));
    assert.equal((await rawRequest('GET', '/../../etc/passwd')).status, 404);
    // Nothing through a link out of the folder, no hidden name: those fall back to the
    // carried files, which have neither.
    for (const path of ['/sys/etc/passwd', '/out/secret.txt', '/.env', '/visible-env']) {
      assert.equal((await rawRequest('GET', path)).status, 404, path);
    }
    assert.equal((await rawRequest('GET', '/alias.html')).text, '<p>edited</p>');
    assert.match(agent.stdout(), /Serving the studio's files from .* on disk/);
  } finally {
    await agent.stop();
  }
  const refused = await startAgent({ wait: false, env: { VANTREL_STUDIO_DIR: folder, VANTREL_TOKEN: 'secret' } });
  assert.equal((await refused.exited).code, 1);
  assert.match(refused.stderr(), /refused in token mode/);
  await refused.stop();
  agent = await startAgent({ args: [tempDir()] });
});

// The carried studio files as a browser gets them: their bytes and types, compressed or
// not, and from a folder on disk. Their redirects, ranges, revalidation, HEAD and the
// agent card are tested in process: tests/unit/agent_gate_posix_test.cpp.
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

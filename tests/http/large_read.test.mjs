// Reads of files large enough to be sent from the file cache instead of memory:
// the same bytes, type and length as a small read, and the connection stays usable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, rawRequest, fetchAgent, withBytes, tempDir } from './agent.mjs';

let agent;
let project;
const html = Buffer.from('<!DOCTYPE html><html><body>' + 'x'.repeat(3 * 1024 * 1024) + '</body></html>');
const binary = Buffer.alloc(1024 * 1024 + 7);
for (let i = 0; i < binary.length; i++) binary[i] = (i * 131) & 0xff;

before(async () => {
  project = tempDir('vantrel-large-');
  writeFileSync(join(project, 'page.html'), html);
  writeFileSync(join(project, 'blob.bin'), binary);
  agent = await startAgent({ args: [project] });
});
after(() => {
  agent.stop();
  rmSync(project, { recursive: true, force: true });
});

test('large reads: exact bytes, sniffed type and length, twice over one connection', async () => {
  const cases = [
    { path: 'page.html', bytes: html, type: 'text/html; charset=utf-8' },
    { path: 'blob.bin', bytes: binary, type: 'application/octet-stream' },
  ];
  for (let round = 0; round < 2; round++) {
    for (const c of cases) {
      const { response, body } = await fetchAgent(`/api/fs/read?path=${c.path}`, {}, withBytes);
      assert.equal(response.status, 200, c.path);
      assert.equal(response.headers.get('content-type'), c.type, c.path);
      assert.equal(response.headers.get('content-length'), String(c.bytes.length), c.path);
      assert.ok(body.equals(c.bytes), c.path);
    }
  }
});

test('large reads: HEAD announces the length and sends no bytes', async () => {
  const reply = await rawRequest('HEAD', '/api/fs/read?path=blob.bin');
  assert.equal(reply.status, 200);
  assert.equal(reply.headers['content-length'], String(binary.length));
  assert.equal(reply.body.length, 0);
});

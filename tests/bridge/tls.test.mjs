// HTTPS model servers: the certificate must chain to a trusted authority (the
// system's store; SSL_CERT_FILE stands in for it here) and name the host.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBridge, studioPrompt } from './bridge.mjs';
import { startUpstream, streamed } from './upstream-stand-in.mjs';

function openssl(dir, ...args) {
  execFileSync('openssl', args, { cwd: dir, stdio: 'ignore', timeout: 20000 });
}

// A throw-away authority and one server certificate signed by it for `names`.
function makeCertificates(dir, names) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(dir, 'req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Bridge Test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl(dir, 'req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=model-server');
  writeFileSync(join(dir, 'server.ext'), `subjectAltName=${names}\n`);
  openssl(dir, 'x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext');
  return { ca: join(dir, 'ca.pem'), key: readFileSync(join(dir, 'server.key')), cert: readFileSync(join(dir, 'server.pem')) };
}

describe('HTTPS upstreams', { timeout: 90000 }, () => {
  let dir;
  let upstream;
  let certificates;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'bridge-tls-'));
    certificates = makeCertificates(dir, 'DNS:localhost');
    upstream = await startUpstream({
      port: 11503,
      server: (handler) => https.createServer({ key: certificates.key, cert: certificates.cert }, handler),
    });
  });
  after(async () => {
    await upstream?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const cases = [
    ['a trusted certificate for the host name', 'https://localhost:11503', true, 200, null],
    ['an authority the system does not trust', 'https://localhost:11503', false, 502, /secure connection .* failed: .*certificate verify failed/],
    ['a certificate for another name', 'https://127.0.0.1:11503', true, 502, /secure connection .* failed/],
  ];
  for (const [label, url, trusted, status, message] of cases) {
    test(label, async () => {
      const bridge = await startBridge({
        VANTREL_LLM_URL: url,
        VANTREL_LLM_MODEL: 'm',
        // An empty store when untrusted, so the machine's own authorities play no part.
        SSL_CERT_FILE: trusted ? certificates.ca : join(dir, 'server.csr'),
        SSL_CERT_DIR: dir,
      });
      try {
        const before = upstream.requests.length;
        if (status === 200) upstream.queue(streamed(['seguro']));
        const reply = await studioPrompt('gpt', 'hola');
        assert.equal(reply.status, status, reply.text);
        if (status === 200) {
          assert.equal(reply.json.result, 'seguro');
          assert.equal(upstream.requests.at(-1).headers.host, 'localhost:11503');
        } else {
          assert.match(reply.json.error.message, message);
          assert.equal(upstream.requests.length, before, 'nothing was sent over an unverified connection');
        }
      } finally {
        await bridge.stop();
      }
    });
  }
});

// HTTPS model servers: the certificate must chain to an authority the system trusts
// and name the host; answers stream and keep the time limits as over plain HTTP.
// The system's store: SSL_CERT_FILE for the Linux build; for the Windows build under
// Wine, the Wine prefix's own root store (the current user's), where the test authority
// is imported as Windows keeps it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBridge, studioPrompt, waitFor, WINDOWS } from './bridge.mjs';
import { startUpstream, streamed } from './upstream-stand-in.mjs';

function openssl(dir, ...args) {
  execFileSync('openssl', args, { cwd: dir, stdio: 'ignore', timeout: 20000 });
}

// A throw-away authority named `ca` and one server certificate signed by it for `names`.
function makeCertificates(dir, ca, names) {
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(dir, 'req', '-x509', ...ec, '-keyout', `${ca}.key`, '-out', `${ca}.pem`, '-days', '2', '-subj', `/CN=Bridge Test ${ca}`,
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl(dir, 'req', ...ec, '-keyout', `${ca}-server.key`, '-out', `${ca}-server.csr`, '-subj', '/CN=model-server');
  writeFileSync(join(dir, `${ca}-server.ext`), `subjectAltName=${names}\nextendedKeyUsage=serverAuth\n`);
  openssl(dir, 'x509', '-req', '-in', `${ca}-server.csr`, '-CA', `${ca}.pem`, '-CAkey', `${ca}.key`, '-CAcreateserial',
    '-out', `${ca}-server.pem`, '-days', '2', '-extfile', `${ca}-server.ext`);
  return {
    ca: join(dir, `${ca}.pem`),
    key: readFileSync(join(dir, `${ca}-server.key`)),
    cert: readFileSync(join(dir, `${ca}-server.pem`)),
  };
}

// Windows keeps a trusted root under its SHA-1 as a "Blob": the certificate as a
// property (32, the encoded certificate) of a serialized store element.
function trustInWinePrefix(caPem) {
  const der = new X509Certificate(readFileSync(caPem)).raw;
  const header = Buffer.alloc(12);
  header.writeUInt32LE(32, 0);
  header.writeUInt32LE(1, 4);
  header.writeUInt32LE(der.length, 8);
  const blob = Buffer.concat([header, der]).toString('hex');
  const thumbprint = createHash('sha1').update(der).digest('hex').toUpperCase();
  execFileSync('wine', ['reg', 'add', `HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\${thumbprint}`,
    '/v', 'Blob', '/t', 'REG_BINARY', '/d', blob, '/f'], { stdio: 'ignore', timeout: 120000 });
}

describe('HTTPS upstreams', { timeout: WINDOWS ? 600000 : 90000 }, () => {
  let dir;
  let trustedServer;
  let strangerServer;
  let trusted;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'bridge-tls-'));
    trusted = makeCertificates(dir, 'trusted', 'DNS:localhost');
    const stranger = makeCertificates(dir, 'stranger', 'DNS:localhost');
    if (WINDOWS) trustInWinePrefix(trusted.ca);
    const serve = (certificates) => (handler) => https.createServer({ key: certificates.key, cert: certificates.cert }, handler);
    trustedServer = await startUpstream({ port: 11503, server: serve(trusted) });
    strangerServer = await startUpstream({ port: 11504, server: serve(stranger) });
  });
  after(async () => {
    await trustedServer?.close();
    await strangerServer?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  // The Linux build's store is the trusted authority alone, so the machine's own play no part.
  const storeEnv = () => (WINDOWS ? {} : { SSL_CERT_FILE: trusted.ca, SSL_CERT_DIR: dir });

  // Wine's WinHTTP refuses such a certificate with ERROR_WINHTTP_SECURE_CHANNEL_ERROR alone:
  // it sends no SECURE_FAILURE notice with the certificate's faults, which Windows sends first.
  const WINE_NO_REASON = 'Wine\'s WinHTTP does not name why a certificate was refused (no SECURE_FAILURE notice, ' +
    'only ERROR_WINHTTP_SECURE_CHANNEL_ERROR), so the bridge can say only that the TLS handshake failed';
  const cases = [
    ['a trusted certificate for the host name', 'https://localhost:11503', () => trustedServer, 200, null],
    ['an authority the system does not trust', 'https://localhost:11504', () => strangerServer, 502,
      /certificate verify failed/],
    ['a certificate for another name', 'https://127.0.0.1:11503', () => trustedServer, 502,
      /certificate verify failed|not for the name 127\.0\.0\.1/],
  ];
  for (const [label, url, server, status, reason] of cases) {
    test(label, async (t) => {
      const upstream = server();
      const bridge = await startBridge({ VANTREL_LLM_URL: url, VANTREL_LLM_MODEL: 'm', ...storeEnv() });
      try {
        const before = upstream.requests.length;
        if (status === 200) upstream.queue(streamed(['se', 'gu', 'ro'], { gapMs: 200 }));
        const reply = await studioPrompt('gpt', 'hola');
        assert.equal(reply.status, status, reply.text);
        if (status === 200) {
          assert.equal(reply.json.result, 'seguro');
          assert.equal(upstream.requests.at(-1).headers.host, 'localhost:11503');
          assert.equal(upstream.requests.at(-1).body.stream, true);
        } else {
          assert.match(reply.json.error.message, /^secure connection to the model server at .* failed: /);
          assert.equal(upstream.requests.length, before, 'nothing was sent over an unverified connection');
          await t.test('the reason is named', { skip: WINDOWS && WINE_NO_REASON }, () => {
            assert.match(reply.json.error.message, reason);
          });
        }
      } finally {
        await bridge.stop();
      }
    });
  }

  test('the time limits hold over HTTPS, and a studio that goes away closes the request', async (t) => {
    const bridge = await startBridge({ VANTREL_LLM_URL: 'https://localhost:11503', VANTREL_LLM_MODEL: 'm', ...storeEnv() });
    try {
      // Wine's asynchronous WinHttpReadData reads the next chunk's head on the caller's
      // thread once a read empties a chunk; Windows returns at once and completes by callback.
      const wineStall = 'Wine\'s WinHttpReadData blocks in the network read for the next chunk when a read ' +
        'empties one, so a model server that stalls mid-stream holds the bridge there and no time limit can end it';
      const limits = [
        ['a stall mid-stream', streamed(['a', 'b'], { stallAfter: 1 }), /stopped sending for 1 s \(VANTREL_LLM_GAP_TIMEOUT_S\)/, wineStall],
        ['no first token', streamed(['a'], { firstDelayMs: 5000 }), /no first token within 3 s/, false],
      ];
      for (const [label, reply, message, wineSkip] of limits) {
        await t.test(label, { skip: WINDOWS && wineSkip }, async () => {
          trustedServer.queue(reply);
          const ended = await studioPrompt('gpt', 'slow');
          assert.equal(ended.status, 504, ended.text);
          assert.match(ended.json.error.message, message);
          await waitFor(async () => trustedServer.requests.at(-1).closed, 3000, 'the upstream request to be closed');
        });
      }

      trustedServer.queue(streamed(['x', 'y', 'z'], { gapMs: 500 }));
      const count = trustedServer.requests.length;
      const controller = new AbortController();
      const pending = studioPrompt('gpt', 'leaving', { signal: controller.signal }).catch((error) => error);
      await waitFor(async () => trustedServer.requests.length === count + 1, 5000, 'the upstream request');
      controller.abort();
      assert.equal((await pending).name, 'AbortError');
      await waitFor(async () => trustedServer.requests.at(-1).closed, 3000, 'the upstream request to be closed');
    } finally {
      await bridge.stop();
    }
  });
});

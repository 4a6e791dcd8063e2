// Stands in front of the local identity emulator and passes every request through,
// except the emulator's helper frame page: that page loads its messaging script
// from the internet, so this front serves a self-contained one instead. The studio
// page speaks the same small postMessage protocol (see index.html).
// Usage: node scripts/identity-front.mjs LISTEN_PORT EMULATOR_PORT
import http from 'node:http';

const [listenPort, emulatorPort] = process.argv.slice(2).map(Number);
if (!listenPort || !emulatorPort) {
  console.error('usage: node scripts/identity-front.mjs LISTEN_PORT EMULATOR_PORT');
  process.exit(2);
}

const FRAME_PAGE = `<!DOCTYPE html>
<meta charset="utf-8">
<title>Identity emulator frame</title>
<script>
  var BRIDGE = 'vantrel-identity-frame';
  var query = new URLSearchParams(location.search);
  var storageKey = query.get('apiKey') + ':' + query.get('appName');
  // Only the page that embeds this frame may hear from it.
  var parentOrigin = document.referrer ? new URL(document.referrer).origin : '*';
  var nextId = 1;

  function toParent(message) {
    message.bridge = BRIDGE;
    parent.postMessage(message, parentOrigin);
  }

  function sendAuthEvent(authEvent) {
    toParent({ kind: 'request', id: nextId++, type: 'authEvent', data: {
      type: 'authEvent',
      authEvent: authEvent || { type: 'unknown', error: { code: 'auth/no-auth-event' } },
    } });
  }

  window.addEventListener('message', function (event) {
    var message = event.data;
    if (!message || typeof message !== 'object') return;
    // The sign-in popup, on this frame's origin, hands over its result.
    if (message.eventType === 'sendAuthEvent' && event.origin === location.origin) {
      if (message.data && message.data.storageKey === storageKey) sendAuthEvent(message.data.authEvent);
      return;
    }
    if (message.bridge !== BRIDGE || event.source !== parent) return;
    if (message.kind === 'request' && message.type === 'webStorageSupport') {
      toParent({ kind: 'reply', id: message.id, data: [{ status: 'ACK', webStorageSupport: true }] });
    }
  });

  toParent({ kind: 'ready' });
  // A redirect sign-in leaves its result in this frame's session storage, which a
  // browser blocking third-party storage does not open to the frame at all.
  var storedEvent = null;
  try {
    var stored = sessionStorage['firebase:redirectEvent:' + storageKey];
    delete sessionStorage['firebase:redirectEvent:' + storageKey];
    storedEvent = stored ? JSON.parse(stored) : null;
  } catch (e) {
    storedEvent = null;
  }
  sendAuthEvent(storedEvent);
</script>
`;

// The emulator takes back its accounts at start, and marks each as valid only from that
// moment: a page still holding a token from the last run would be signed out at its next
// look-up although its account is there. The emulator's tokens are unsigned, so the front
// dates such a token to now; tokens made after its first second pass untouched.
const startedAt = Math.floor(Date.now() / 1000);
const LARGEST_BODY = 1 << 20;

function redated(body) {
  let parsed;
  try { parsed = JSON.parse(body); } catch { return body; }
  if (!parsed || typeof parsed.idToken !== 'string') return body;
  const parts = parsed.idToken.split('.');
  if (parts.length !== 3) return body;
  let claims;
  try { claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8')); } catch { return body; }
  if (!claims || typeof claims.iat !== 'number' || claims.iat > startedAt) return body;
  claims.iat = Math.floor(Date.now() / 1000);
  parts[1] = Buffer.from(JSON.stringify(claims)).toString('base64url');
  return JSON.stringify({ ...parsed, idToken: parts.join('.') });
}

function pass(request, response, body) {
  const headers = { ...request.headers };
  if (body !== null) headers['content-length'] = String(Buffer.byteLength(body));
  const upstream = http.request(
    { host: '127.0.0.1', port: emulatorPort, method: request.method, path: request.url, headers },
    (reply) => {
      response.writeHead(reply.statusCode, reply.headers);
      reply.pipe(response);
    });
  upstream.on('error', (error) => {
    response.writeHead(502, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('identity emulator unreachable: ' + error.message);
  });
  if (body === null) request.pipe(upstream);
  else upstream.end(body);
}

const server = http.createServer((request, response) => {
  if (request.url.split('?')[0] === '/emulator/auth/iframe') {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    response.end(FRAME_PAGE);
    return;
  }
  if (request.method !== 'POST' || !request.url.startsWith('/identitytoolkit.googleapis.com/')) {
    pass(request, response, null);
    return;
  }
  const chunks = [];
  let size = 0;
  request.on('data', (chunk) => {
    size += chunk.length;
    if (size > LARGEST_BODY) {
      response.writeHead(413, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' });
      response.end('request too large');
      request.destroy();
      return;
    }
    chunks.push(chunk);
  });
  request.on('end', () => {
    if (size <= LARGEST_BODY) pass(request, response, redated(Buffer.concat(chunks).toString('utf8')));
  });
});

server.listen(listenPort, '127.0.0.1', () => {
  console.log(`identity emulator front on http://127.0.0.1:${listenPort} -> ${emulatorPort}`);
});

// A stand-in for the remote orchestrator, for the assistant's browser tests.
// It answers "/health" the way a test asks, answers "/api/v1/prompt" with the
// replies a test queues, and records every request it receives. Given the user's
// key file it answers the studio's challenge as the user's own bridge does; without
// one it is a stranger that answers everything else alike.
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';

const PAGE_ORIGIN = 'http://localhost:8080';

// Reply forms a test can queue:
//   'text'                          -> 200 {"result": "text"}
//   { json, status = 200 }          -> that JSON body
//   { body, status = 200 }          -> that raw body (not JSON, for instance)
//   { ..., cors: false }            -> as above, without the cross-origin
//                                      permission, so the browser refuses it
//   { ..., delayMs }                -> as above, answered only after delayMs
//                                      (a slow model; nothing if the page left)
//   (request) => one of the above   -> computed from the recorded request
function replyParts(chosen) {
  if (typeof chosen === 'string') return { status: 200, body: JSON.stringify({ result: chosen }) };
  const status = chosen.status ?? 200;
  if ('json' in chosen) return { status, body: JSON.stringify(chosen.json) };
  return { status, body: chosen.body ?? '' };
}

const FALLBACK_REPLY = 'No more scripted replies.';

// The answer the user's bridge gives to a challenge, under the key of keyFile.
export function challengeAnswer(keyFile, challenge) {
  const key = Buffer.from(readFileSync(keyFile, 'utf8').trim(), 'hex');
  return createHmac('sha256', key).update('bridge:' + challenge).digest('hex');
}

// health: a status number (200, 503...), 'slow' (200, but only after
// slowMs, beyond the page's probe limit) or 'no-cors' (200 without the
// cross-origin permission the page needs to read it).
// keyFile: the user's key file, to prove itself as the user's bridge.
// host: listen on this address only (default: every one, IPv4 and IPv6).
export async function startOrchestrator({ port, health = 200, slowMs = 2500, keyFile = null, host } = {}) {
  const replies = [];
  const prompts = [];
  // Every request's method, path and headers, whatever it was.
  const requests = [];
  const state = { health, healthProbes: 0 };
  const timers = new Set();

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers });
      // As permissive as a listener can be: whatever the page asks to send is allowed.
      const cors = {
        'Access-Control-Allow-Origin': req.headers.origin ?? PAGE_ORIGIN,
        'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Content-Type, Authorization',
      };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      const path = new URL(req.url, 'http://stand-in').pathname;
      if (path === '/health') {
        state.healthProbes += 1;
        const challenge = new URL(req.url, 'http://stand-in').searchParams.get('challenge');
        const body = JSON.stringify(keyFile && challenge ? { status: 'ok', answer: challengeAnswer(keyFile, challenge) } : { ok: true });
        if (state.health === 'slow') {
          const timer = setTimeout(() => {
            timers.delete(timer);
            if (!res.destroyed) res.writeHead(200, { ...cors, 'Content-Type': 'application/json' }).end(body);
          }, slowMs);
          timers.add(timer);
          return;
        }
        const headers = state.health === 'no-cors' ? {} : cors;
        const status = typeof state.health === 'number' ? state.health : 200;
        res.writeHead(status, { ...headers, 'Content-Type': 'application/json' }).end(body);
        return;
      }
      if (req.url === '/api/v1/prompt' && req.method === 'POST') {
        const raw = Buffer.concat(chunks).toString('utf8');
        const record = { raw, headers: req.headers, body: null, prompt: null };
        try {
          record.body = JSON.parse(raw);
          record.prompt = record.body.prompt;
        } catch {
          // Kept raw: the test sees what arrived.
        }
        prompts.push(record);
        const next = replies.length ? replies.shift() : FALLBACK_REPLY;
        const chosen = typeof next === 'function' ? next(record) : next;
        const { status, body } = replyParts(chosen);
        const allowed = chosen.cors === false ? {} : cors;
        const answer = () => {
          if (!res.destroyed) res.writeHead(status, { ...allowed, 'Content-Type': 'application/json' }).end(body);
        };
        if (!chosen.delayMs) {
          answer();
          return;
        }
        record.aborted = false;
        res.on('close', () => { if (!res.writableEnded) record.aborted = true; });
        const timer = setTimeout(() => {
          timers.delete(timer);
          answer();
        }, chosen.delayMs);
        timers.add(timer);
        return;
      }
      res.writeHead(404, cors).end('not found');
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });

  return {
    url: `http://localhost:${port}`,
    prompts,
    requests,
    get healthProbes() { return state.healthProbes; },
    setHealth(mode) { state.health = mode; },
    // Queues replies for the next prompt requests, in order.
    queue(...more) { replies.push(...more); },
    pending() { return replies.length; },
    reset() { replies.length = 0; prompts.length = 0; requests.length = 0; state.healthProbes = 0; },
    async close() {
      for (const timer of timers) clearTimeout(timer);
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

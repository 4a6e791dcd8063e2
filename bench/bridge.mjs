// The bridge beside a direct call: the same streamed completion asked of the
// stand-in model server directly and through the bridge's prompt route, rounds
// interleaved; the difference of the medians is what the bridge adds per prompt.
// Then the bridge's resident size while it relays long streamed answers.
// Prints "bridge.<figure> value..." lines.
// Usage: node bench/bridge.mjs BRIDGE_BINARY ROUNDS
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import net from 'node:net';
import { pairingFor } from '../tests/bridge/bridge.mjs';
import { chunkFrame, pieces, startUpstream, streamed } from '../tests/bridge/upstream-stand-in.mjs';

const [binary, roundsText = '200'] = process.argv.slice(2);
const rounds = Number(roundsText);
const UPSTREAM = 11500;
const BRIDGE = 3001;
const LIMIT_MS = 30000;
const keepAlive = new http.Agent({ keepAlive: true, maxSockets: 1 });

// A streamed request: resolves { first, whole } in ms from its start, `first` when
// the first piece of the answer's text arrived (a text event, or a data line with content).
function firstAndWhole(port, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const start = performance.now();
    let first = null;
    let seen = '';
    const request = http.request({
      host: '127.0.0.1', port, path, method: 'POST', agent: keepAlive, timeout: LIMIT_MS,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), Accept: 'text/event-stream', ...headers },
    }, (response) => {
      response.setEncoding('utf8');
      response.on('data', (chunk) => {
        if (first !== null) return;
        seen += chunk;
        if (seen.includes('event: text') || seen.includes('"content":"')) first = performance.now() - start;
      });
      response.on('end', () => (response.statusCode === 200 && first !== null
        ? resolve({ first, whole: performance.now() - start })
        : reject(new Error('status ' + response.statusCode + ' from ' + port))));
    });
    request.on('timeout', () => request.destroy(new Error('no answer from port ' + port + ' within ' + LIMIT_MS + ' ms')));
    request.on('error', reject);
    request.end(text);
  });
}

function post(port, path, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const request = http.request({
      host: '127.0.0.1', port, path, method: 'POST', agent: keepAlive, timeout: LIMIT_MS,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), ...headers },
    }, (response) => {
      let size = 0;
      response.on('data', (chunk) => { size += chunk.length; });
      response.on('end', () => (response.statusCode === 200 ? resolve(size) : reject(new Error('status ' + response.statusCode + ' from ' + port))));
    });
    request.on('timeout', () => request.destroy(new Error('no answer from port ' + port + ' within ' + LIMIT_MS + ' ms')));
    request.on('error', reject);
    request.end(text);
  });
}

// The bridge answers prompts only with a ticket of its key, as the user's agent gives the studio.
const keyFile = join(mkdtempSync(join(tmpdir(), 'vantrel-bench-key-')), 'bridge-key');
const prompt = (text, ticket = pairingFor(keyFile).ticket) => post(BRIDGE, '/api/v1/prompt',
  { prompt: '[QUORVEN Vantrel] Model: gpt\n' + text, tenant_id: 'bench' },
  { Origin: 'http://localhost:8080', 'X-Vantrel-Ticket': ticket });
const direct = (text) => post(UPSTREAM, '/v1/chat/completions',
  { model: 'stand-in-model', messages: [{ role: 'user', content: text }], stream: true, stream_options: { include_usage: true } });

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => { socket.destroy(); resolve(false); });
  });
}

const residentKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const median = (values) => { const s = [...values].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

const upstream = await startUpstream({ port: UPSTREAM });
const bridge = spawn(binary, [], {
  env: {
    PATH: process.env.PATH, VANTREL_LLM_URL: `http://127.0.0.1:${UPSTREAM}/`, VANTREL_LLM_MODEL: 'stand-in-model',
    VANTREL_BRIDGE_KEY_FILE: keyFile,
  },
  stdio: 'ignore',
});
try {
  const deadline = Date.now() + 10000;
  while (!(await listening(BRIDGE))) {
    if (Date.now() > deadline) throw new Error('the bridge did not listen on ' + BRIDGE);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  // A short answer of a few chunks, as a quick reply would come.
  const answer = () => streamed(['Hola', ', ', 'Jefe', '.'], { usage: { prompt_tokens: 5, completion_tokens: 4, total_tokens: 9 } });
  const times = { direct: [], bridge: [] };
  for (let round = -5; round < rounds; round++) {  // five untimed rounds warm both paths
    const order = round % 2 ? ['direct', 'bridge'] : ['bridge', 'direct'];
    for (const which of order) {
      upstream.queue(answer());
      const ticket = pairingFor(keyFile).ticket;  // made before the clock starts, as the studio has it
      const start = performance.now();
      await (which === 'direct' ? direct('hola') : prompt('hola', ticket));
      if (round >= 0) times[which].push(performance.now() - start);
    }
  }
  console.log(`bridge.direct_ms ${median(times.direct).toFixed(3)} ${Math.min(...times.direct).toFixed(3)} ${rounds}`);
  console.log(`bridge.prompt_ms ${median(times.bridge).toFixed(3)} ${Math.min(...times.bridge).toFixed(3)} ${rounds}`);

  // The studio's own form: the conversation with its tools, streamed. The first
  // token's time and the whole answer's (40 pieces 5 ms apart, as a model writes),
  // directly and through the bridge; and how many requests the model server gets
  // for one prompt.
  const messages = [{ role: 'system', content: 'Eres QUORVEN.'.repeat(200) }, { role: 'user', content: 'hola' }];
  const tools = [{ type: 'function', function: { name: 'read_file', description: 'Read a file.', parameters: { type: 'object', properties: { path: { type: 'string' } } } } }];
  const written = () => streamed(Array.from({ length: 40 }, (_, i) => 'w' + i + ' '), { gapMs: 5, usage: { prompt_tokens: 600, completion_tokens: 40, total_tokens: 640 } });
  const streamedTimes = { direct: { first: [], whole: [] }, bridge: { first: [], whole: [] } };
  let upstreamRequests = 0;
  const conversationRounds = Math.max(20, Math.floor(rounds / 4));
  for (let round = -3; round < conversationRounds; round++) {
    const order = round % 2 ? ['direct', 'bridge'] : ['bridge', 'direct'];
    for (const which of order) {
      upstream.queue(written());
      const ticket = pairingFor(keyFile).ticket;
      const before = upstream.requests.length;
      const timing = which === 'direct'
        ? await firstAndWhole(UPSTREAM, '/v1/chat/completions', { model: 'stand-in-model', messages, tools, stream: true, stream_options: { include_usage: true }, max_tokens: 4096 })
        : await firstAndWhole(BRIDGE, '/api/v1/prompt', { prompt: '[QUORVEN Vantrel] Model: gpt\nhola', tenant_id: 'bench', messages, tools },
          { Origin: 'http://localhost:8080', 'X-Vantrel-Ticket': ticket });
      if (which === 'bridge') upstreamRequests = Math.max(upstreamRequests, upstream.requests.length - before);
      if (round >= 0) {
        streamedTimes[which].first.push(timing.first);
        streamedTimes[which].whole.push(timing.whole);
      }
    }
  }
  for (const which of ['direct', 'bridge']) {
    console.log(`bridge.first_token_${which}_ms ${median(streamedTimes[which].first).toFixed(3)} ${Math.min(...streamedTimes[which].first).toFixed(3)} ${conversationRounds}`);
    console.log(`bridge.whole_answer_${which}_ms ${median(streamedTimes[which].whole).toFixed(3)} ${Math.min(...streamedTimes[which].whole).toFixed(3)} ${conversationRounds}`);
  }
  console.log(`bridge.upstream_requests_per_prompt ${upstreamRequests}`);

  // Long answers: 1 MB and 8 MB of text in 64-byte deltas, written upstream in
  // writes of about 256 KB so the stand-in keeps pace; the resident size is
  // sampled while the bridge relays them.
  const idle = residentKb(bridge.pid);
  console.log(`bridge.idle_kb ${idle}`);
  for (const megabytes of [1, 8]) {
    const piece = 'x'.repeat(63) + ' ';
    const frame = chunkFrame({ model: 'stand-in-model', choices: [{ index: 0, delta: { content: piece }, finish_reason: null }] });
    const perWrite = Math.floor((256 << 10) / frame.length);
    const writes = [];
    for (let left = (megabytes << 20) / piece.length; left > 0; left -= perWrite) writes.push(frame.repeat(Math.min(left, perWrite)));
    writes.push(chunkFrame({ model: 'stand-in-model', choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] }) + 'data: [DONE]\n\n');
    upstream.queue(pieces(writes));
    let peak = 0;
    const sampler = setInterval(() => { peak = Math.max(peak, residentKb(bridge.pid)); }, 2);
    const size = await prompt('a long answer');
    clearInterval(sampler);
    peak = Math.max(peak, residentKb(bridge.pid));
    console.log(`bridge.long${megabytes}mb_peak_kb ${peak} ${size}`);
  }
} finally {
  bridge.kill('SIGKILL');
  keepAlive.destroy();
  await upstream.close();
}
process.exit(0);

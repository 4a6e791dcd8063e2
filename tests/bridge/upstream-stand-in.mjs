// A stand-in for an OpenAI-compatible model server, for the bridge's tests. It
// answers "/v1/models" with the models a test names, and "/v1/chat/completions"
// with the replies a test queues, and records every request with its raw bytes.
import http from 'node:http';

// Reply makers for queue(). Each is (request, response, record) => void.

// A streamed completion: one chunk per delta, then finish_reason, usage and [DONE].
// options: { finish = 'stop', usage, done = true, model, lineEnd = '\n', gapMs = 0, firstDelayMs = 0 }
export function streamed(deltas, options = {}) {
  const { finish = 'stop', usage = null, done = true, model = 'stand-in-model', lineEnd = '\n' } = options;
  const frames = deltas.map((delta) => {
    const body = typeof delta === 'string' ? { content: delta } : delta;
    return chunkFrame({ model, choices: [{ index: 0, delta: body, finish_reason: null }] }, lineEnd);
  });
  frames.push(chunkFrame({ model, choices: [{ index: 0, delta: {}, finish_reason: finish }] }, lineEnd));
  if (usage) frames.push(chunkFrame({ model, choices: [], usage }, lineEnd));
  if (done) frames.push(`data: [DONE]${lineEnd}${lineEnd}`);
  return pieces(frames, options);
}

export function chunkFrame(object, lineEnd = '\n') {
  return `data: ${JSON.stringify(object)}${lineEnd}${lineEnd}`;
}

// The given byte pieces as an event stream, each written on its own after gapMs;
// stallAfter: stop writing (but keep the connection) after that many pieces.
export function pieces(list, { gapMs = 0, firstDelayMs = 0, stallAfter = Infinity } = {}) {
  return (request, response, record) => {
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    response.flushHeaders();
    let index = 0;
    const next = () => {
      if (response.destroyed) return;
      if (index >= list.length) return response.end();
      if (index >= stallAfter) return;
      response.write(list[index++]);
      record.timer = setTimeout(next, gapMs);
    };
    record.timer = setTimeout(next, firstDelayMs);
  };
}

// llama.cpp's server after its stream began: some chunks, then its failure as an
// `error: {…}` line (no standard event field) and `data: [DONE]`.
export function llamaStreamError(error, deltas = []) {
  const frames = deltas.map((content) => chunkFrame({ choices: [{ index: 0, delta: { content }, finish_reason: null }] }));
  return pieces([...frames, `error: ${JSON.stringify(error)}\n\n`, 'data: [DONE]\n\n']);
}

// llama.cpp's refusal of a prompt longer than its window, as it words it.
export const llamaContextError = (promptTokens, window) => ({
  code: 400, message: 'the request exceeds the available context size, try increasing it',
  type: 'exceed_context_size_error', n_prompt_tokens: promptTokens, n_ctx: window,
});

// A whole completion as one JSON body, as a server that ignores "stream" answers.
// message: more members of the answer's message (reasoning_content, tool_calls).
export function plain(text, { finish = 'stop', usage = { prompt_tokens: 5, completion_tokens: 2, total_tokens: 7 }, message = {} } = {}) {
  return (request, response) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({
      id: 'x', object: 'chat.completion', model: 'stand-in-model',
      choices: [{ index: 0, message: { role: 'assistant', content: text, ...message }, finish_reason: finish }], usage,
    }));
  };
}

// An error status with a JSON (or raw text) body.
export function failing(status, body) {
  return (request, response) => {
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    response.writeHead(status, { 'Content-Type': typeof body === 'string' ? 'text/plain' : 'application/json' });
    response.end(text);
  };
}

// Accepts the request and never answers.
export function silent() {
  return () => {};
}

// answers: { 'METHOD /path': JSON body } for a server's own routes (llama.cpp's
// /props, Ollama's /api/show, …), answered 200; asked: each such request, in order.
// modelFields: more members of each /v1/models entry (vLLM's max_model_len).
export async function startUpstream({ port = 11434, host = '127.0.0.1', models = ['stand-in-model'], server: make, answers = {}, modelFields = {} } = {}) {
  const requests = [];
  const asked = [];
  const replies = [];
  const state = { models, modelsStatus: 200 };
  const handler = (request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      const record = { method: request.method, url: request.url, headers: request.headers, raw, body: null, closed: false };
      try { record.body = JSON.parse(raw); } catch { /* kept raw */ }
      // The bridge closing its connection early is how it cancels; tests look for it.
      response.on('close', () => { record.closed = true; clearTimeout(record.timer); });
      const own = answers[request.method + ' ' + request.url];
      if (own !== undefined) {
        asked.push(record);
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(typeof own === 'function' ? own(record) : own));
        return;
      }
      if (request.url.endsWith('/v1/models')) {
        response.writeHead(state.modelsStatus, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ object: 'list', data: state.models.map((id) => ({ id, object: 'model', ...modelFields })) }));
        return;
      }
      if (!request.url.endsWith('/chat/completions')) {
        asked.push(record);
        response.writeHead(404, { 'Content-Type': 'application/json' }).end('{"error":{"message":"no such path"}}');
        return;
      }
      requests.push(record);
      if (!request.url.endsWith('/chat/completions')) {
        response.writeHead(404, { 'Content-Type': 'application/json' }).end('{"error":{"message":"no such path"}}');
        return;
      }
      const reply = replies.shift() ?? failing(500, { error: { message: 'no reply queued' } });
      reply(request, response, record);
    });
  };
  const server = make ? make(handler) : http.createServer(handler);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return {
    requests,
    asked,
    queue(...more) { replies.push(...more); },
    setModelsStatus(status) { state.modelsStatus = status; },
    async close() {
      server.closeAllConnections?.();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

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

// llama.cpp's refusal of a prompt longer than its window, as its server (build
// b6259) words it, streamed or not: no counts, a general type.
export const llamaContextError = () => ({
  code: 400, message: 'the request exceeds the available context size. try increasing the context size or enable context shift',
  type: 'invalid_request_error',
});

// The refusal with the counts, as later builds' sources word it (not run here).
export const llamaCountedContextError = (promptTokens, window) => ({
  code: 400, message: 'the request exceeds the available context size, try increasing it',
  type: 'exceed_context_size_error', n_prompt_tokens: promptTokens, n_ctx: window,
});

// llama.cpp's server's own stream: every chunk with its id, model and fingerprint,
// a first chunk naming the role with null content, and the usage chunk with `timings`.
export function llamaStreamed(deltas, { finish = 'stop', usage = { prompt_tokens: 28, completion_tokens: deltas.length, total_tokens: 28 + deltas.length }, model = 'tiny.gguf', ...options } = {}) {
  const fields = { created: 1798985158, id: 'chatcmpl-OAi1dyGP460qknlqGcmd63MktsKPdD9r', model, system_fingerprint: 'b6259-710dfc46', object: 'chat.completion.chunk' };
  const frame = (delta, reason = null) => chunkFrame({ choices: [{ finish_reason: reason, index: 0, delta }], ...fields });
  return pieces([
    frame({ role: 'assistant', content: null }),
    ...deltas.map((delta) => frame(typeof delta === 'string' ? { content: delta } : delta)),
    frame({}, finish),
    chunkFrame({ choices: [], ...fields, usage, timings: { prompt_n: 1, prompt_ms: 0.6, predicted_n: usage.completion_tokens, predicted_ms: 0.5 } }),
    'data: [DONE]\n\n',
  ], options);
}

// What llama.cpp's server answers on its own routes and beside each /v1/models
// entry: the window in /props (the slot's n_ctx), the model's trained window in
// `meta` (not the window it runs with).
export const llamaProps = (window) => ({
  default_generation_settings: { id: 0, id_task: -1, n_ctx: window, speculative: false, is_processing: false, params: { n_predict: -1 } },
  total_slots: 1, model_path: 'tiny.gguf', modalities: { vision: false, audio: false }, bos_token: '<s>', eos_token: '</s>', build_info: 'b6259-710dfc46',
});
export const llamaModelFields = { created: 1798985151, owned_by: 'llamacpp', meta: { vocab_type: 1, n_vocab: 301, n_ctx_train: 2048, n_embd: 64, n_params: 120768, size: 483072 } };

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

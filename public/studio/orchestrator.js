// The orchestrator client: sends one prompt to the orchestrator and hands back
// the model's reply text.
//
// A local orchestrator gets a prompt only once it has proven that it is the
// user's own bridge: the agent hands out a challenge with the answer that only a
// bridge holding the user's key can give, and a ticket that bridge takes with the
// prompt. Any other program on the local port gets nothing. The production
// orchestrator of the page's settings is used otherwise, and it alone gets the
// identity token. With neither, nothing is sent and the failure says why.

import { AgentUnreachable, fetchBridgeChallenge, timeLimit } from './agent-api.js';
import { readEventStream } from './event-stream-reader.js';

export const QELMAR_LOCAL = 'http://localhost:3001';
const QELMAR_TENANT = 'talvor_core';
const QELMAR_PROBE_MS = 1000;
const TICKET_HEADER = 'X-Vantrel-Ticket';
const HOW_TO_START = 'inícialo con ./run.sh o con build/vantrel-bridge';

// The production base address without trailing slashes; empty when the page names none.
export function productionUrl(settings) {
  return String((settings && settings.orchestratorUrl) || '').replace(/\/+$/, '');
}

// What answers on the local port, judged by the challenge's expected answer:
//   { found: 'bridge', ready, ticket }  the user's own bridge (ready: its model server answers)
//   { found: 'stranger' }               something answered, but not with the answer
//   { found: 'nothing' }                no reply the page may read within the limit
// `pairing` is the agent's { challenge, answer, ticket }, or null when it has none.
export async function probeLocalBridge(pairing) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), QELMAR_PROBE_MS);
  try {
    // The challenge goes in the query: the probe stays a plain GET, with no preflight
    // to wait for within its time limit.
    const query = pairing ? '?challenge=' + encodeURIComponent(pairing.challenge) : '';
    const reply = await fetch(QELMAR_LOCAL + '/health' + query, { signal: controller.signal, cache: 'no-store' });
    let body = null;
    try {
      body = await reply.json();
    } catch {
      // Not the bridge's reply.
    }
    if (pairing && body && typeof body.answer === 'string' && body.answer === pairing.answer) {
      return { found: 'bridge', ready: reply.ok, ticket: pairing.ticket };
    }
    return { found: 'stranger' };
  } catch {
    return { found: 'nothing' };
  } finally {
    clearTimeout(timer);
  }
}

// Why no prompt could be sent, for the chat's failure line.
export function noOrchestratorReason(local, pairingProblem) {
  if (pairingProblem) {
    return 'el agente no puede comprobar el puente de modelos local (' + pairingProblem + '); no se le envió nada';
  }
  if (local.found === 'stranger') {
    return 'lo que responde en ' + QELMAR_LOCAL + ' no es tu puente de modelos (no probó tener la clave de tu agente), ' +
      'así que no se le envió nada; detén ese programa y ' + HOW_TO_START;
  }
  return 'ningún puente de modelos responde en ' + QELMAR_LOCAL + '; ' + HOW_TO_START;
}

// The user's bridge once proven, with the ticket it took, until a little before
// the ticket runs out or the run ends: each step then makes one request to it, not
// three. The proof for a run is made while the user writes its message (proveAhead),
// so that even its first step makes one request before its first token; a run
// whose message was not written in the box proves the bridge at its first step.
const TICKET_LIFETIME_S = 300;
const TICKET_MARGIN_S = 30;
let provenBridge = null;
// The choice made as the message was written, for the run's first step.
let aheadChoice = null;
let provedForNextRun = false;

function ticketIssuedAt(ticket) {
  const issued = Number(String(ticket).split('.')[1]);
  return Number.isSafeInteger(issued) && issued > 0 ? issued : null;
}

// The proven bridge's ticket while it is valid, else null.
export function provenTicket() {
  return provenBridge && Date.now() / 1000 < provenBridge.until ? provenBridge.ticket : null;
}

const COUNT_LIMIT_MS = 8000;

// The bridge's token counts of `texts` by its server's tokenizer ({counts, counted_by,
// note}); asked of the proven bridge only, with its ticket.
export async function countTokensAtBridge(texts) {
  const ticket = provenTicket();
  if (!ticket) return null;
  const reply = await fetch(QELMAR_LOCAL + '/api/v1/tokens', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', [TICKET_HEADER]: ticket },
    body: JSON.stringify({ texts }),
    cache: 'no-store',
    signal: AbortSignal.timeout(COUNT_LIMIT_MS),
  });
  return reply.ok ? reply.json() : null;
}

// The next prompt proves the bridge afresh (it refused the ticket, or went away).
export function forgetProvenBridge() {
  provenBridge = null;
}

// Proves the bridge now, for the run the message being written will start: a proof
// of an earlier run is never taken for it, so a program that took the port since
// is never sent a prompt on an old proof. Once per message.
export function proveAhead() {
  if (provedForNextRun) return;
  provedForNextRun = true;
  provenBridge = null;
  aheadChoice = null;
  const choice = chooseOrchestrator();
  choice.catch(() => {});  // said, if it still fails, when the message is sent
  aheadChoice = choice;
}

// At a run's start: only a proof made for it is kept.
export function startRunProof() {
  if (!provedForNextRun) {
    provenBridge = null;
    aheadChoice = null;
  }
  provedForNextRun = false;
}

// Where the next prompt goes: { base, ticket } for the user's own bridge, { base }
// for production. The bridge once proven is kept while its ticket is valid;
// otherwise chosen afresh before the prompt. Fails with the reason when there is
// nowhere to send it.
export async function chooseOrchestrator() {
  // The choice made as the message was written is taken once, as it was found (the
  // bridge's model server down, say); one that failed is made again now.
  if (aheadChoice) {
    const ahead = aheadChoice;
    aheadChoice = null;
    const target = await ahead.catch(() => null);
    if (target) return target;
  }
  if (provenBridge && Date.now() / 1000 < provenBridge.until) return { base: QELMAR_LOCAL, ticket: provenBridge.ticket, kept: true };
  provenBridge = null;
  const production = productionUrl(window.vantrelSettings);
  let pairing = null;
  let pairingProblem = '';
  let agentGone = null;
  try {
    pairing = await fetchBridgeChallenge();
  } catch (error) {
    if (error instanceof AgentUnreachable) agentGone = error;
    else pairingProblem = error && error.message ? error.message : String(error);
  }
  const local = await probeLocalBridge(pairing);
  // A bridge whose model server is down still gets the prompt when there is no
  // production address: its answer says what is missing.
  if (local.found === 'bridge' && (local.ready || !production)) {
    const issued = ticketIssuedAt(local.ticket);
    // Only a bridge whose model server answers is kept: one that is down is asked again.
    if (issued && local.ready) provenBridge = { ticket: local.ticket, until: issued + TICKET_LIFETIME_S - TICKET_MARGIN_S };
    return { base: QELMAR_LOCAL, ticket: local.ticket };
  }
  if (production) return { base: production };
  // With the agent gone the bridge is not the one to blame.
  if (agentGone) throw agentGone;
  throw new Error(noOrchestratorReason(local, pairingProblem));
}

function replyMemberText(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

const present = (value) => value !== undefined && value !== null && value !== '';

// The reply text: "result", else "text", else the whole body. A member that is
// not text is shown as compact JSON rather than breaking the loop.
// A JSON null body fails here, with the browser's own message.
export function orchestratorReplyText(body) {
  if (present(body.result)) return replyMemberText(body.result);
  if (present(body.text)) return replyMemberText(body.text);
  return JSON.stringify(body);
}

// The message of an error reply in the usual JSON forms,
// {"error": {"message": "…"}} or {"error": "…"}; null for any other body.
export function errorReplyMessage(bodyText) {
  let body;
  try {
    body = JSON.parse(bodyText);
  } catch {
    return null;
  }
  const error = body && typeof body === 'object' ? body.error : undefined;
  const message = error && typeof error === 'object' ? error.message : error;
  return typeof message === 'string' && message.trim() ? message.trim() : null;
}

function failureText(status, message) {
  return 'API returned ' + status + (message ? ': ' + message : '');
}

// The bridge's event stream: the answer's text as it comes (onText hears the text
// so far), then its facts; an error event ends it like a refused request.
async function readStreamedAnswer(reply, onText) {
  let text = '';
  let facts = null;
  let failure = null;
  await readEventStream(reply.body, (type, data) => {
    let record;
    try {
      record = JSON.parse(data);
    } catch {
      return;
    }
    if (type === 'text' && record && typeof record.text === 'string') {
      text += record.text;
      if (onText) onText(text);
    } else if (type === 'done') {
      facts = record || {};
    } else if (type === 'error') {
      failure = record || {};
    }
  });
  if (failure) {
    const message = errorReplyMessage(JSON.stringify(failure));
    throw new Error(failureText(Number(failure.status) || 502, message));
  }
  if (!facts) throw new Error('la respuesta del puente se cortó antes de terminar');
  return { text, ...answerFacts(facts) };
}

// What the bridge says beside the text: the model, its token counts, the native
// calls (in order) and how the tools went, and a note about them.
function answerFacts(body) {
  const facts = body && typeof body === 'object' ? body : {};
  const usage = facts.usage && typeof facts.usage === 'object' ? facts.usage : null;
  const count = (value) => (Number.isInteger(value) && value >= 0 ? value : null);
  return {
    model: typeof facts.model === 'string' ? facts.model : '',
    usage: usage ? { prompt: count(usage.prompt_tokens), answer: count(usage.completion_tokens) } : null,
    window: count(facts.context_window),
    maxTokens: count(facts.max_tokens),
    toolCalls: Array.isArray(facts.tool_calls)
      ? facts.tool_calls.filter((call) => call && typeof call.name === 'string' && call.arguments && typeof call.arguments === 'object')
      : [],
    tools: facts.tools === 'native' || facts.tools === 'text' ? facts.tools : '',
    note: typeof facts.note === 'string' ? facts.note : '',
  };
}


// The body as text, decoded piece by piece as it comes: decoding a reply of
// megabytes in one go would hold the page's thread for a tenth of a second.
async function wholeBodyText(reply) {
  const reader = reply.body.pipeThrough(new TextDecoderStream()).getReader();
  const parts = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return parts.join('');
    parts.push(value);
  }
}

// Yields { text, model, usage, window, toolCalls, tools, note }: the reply text, the
// model that wrote it when the orchestrator names it, and the facts the user's
// bridge adds (see answerFacts). The reply comes as a stream when the orchestrator offers
// one (the user's bridge does), and onText then hears the text as it grows.
// model: the user's choice of the server's models for this entry, for the bridge
// only. prompt is the text, or a function of the chosen target that yields it (or a promise of it), or
// { prompt, messages, tools } (the user's bridge, with a ticket, is told of more
// tools and gets the conversation beside the text). signal aborts the request (the user stopped the run); a stream that is
// aborted closes its connection, which ends the model's work upstream.
export async function requestOrchestratorReply(prompt, { signal, model, onText } = {}) {
  try {
    return await sendPrompt(await chooseOrchestrator(), prompt, { signal, model, onText });
  } catch (error) {
    if (!(error instanceof KeptBridgeFailed)) throw error;
    // The bridge kept from an earlier step refused the ticket or is gone: proven
    // afresh (or another target chosen) once.
    forgetProvenBridge();
    return sendPrompt(await chooseOrchestrator(), prompt, { signal, model, onText });
  }
}

class KeptBridgeFailed extends Error {}

// The user's bridge answers a prompt's head at once and reports its model server's
// own limits (first token, gap, total) as events; silence well past those is the
// bridge's own, and ends the step. Changed only by the studio's unit tests.
export const BRIDGE_PROMPT_LIMITS_MS = { head: 60000, pause: 20 * 60000 };

// The reply's body, calling alive() at each piece.
const watchedBody = (body, alive) => body.pipeThrough(new TransformStream({
  transform(chunk, controller) {
    alive();
    controller.enqueue(chunk);
  },
}));

async function sendPrompt(target, prompt, { signal, model, onText }) {
  const kept = Boolean(target.kept);
  const headers = { 'Content-Type': 'application/json', Accept: 'text/event-stream, application/json' };
  // The identity token is for the production service only; the user's bridge takes the ticket.
  if (target.ticket) headers[TICKET_HEADER] = target.ticket;
  else headers.Authorization = 'Bearer ' + (window.talvorToken || '');
  const made = typeof prompt === 'function' ? await prompt(target) : prompt;
  const text = typeof made === 'string' ? made : made.prompt;
  const body = { prompt: text, tenant_id: QELMAR_TENANT };
  if (target.ticket && model) body.model = model;
  if (target.ticket && made && typeof made === 'object') {
    body.messages = made.messages;
    body.tools = made.tools;
  }
  const silence = target.ticket ? timeLimit(BRIDGE_PROMPT_LIMITS_MS.head, signal) : null;
  try {
    let reply;
    try {
      reply = await fetch(target.base + '/api/v1/prompt', {
        method: 'POST',
        signal: silence ? silence.signal : signal,
        headers,
        body: JSON.stringify(body),
      });
    } catch (error) {
      if (kept && !(signal && signal.aborted)) throw new KeptBridgeFailed(String(error));
      throw error;
    }
    if (silence && reply.body) {
      silence.renew(BRIDGE_PROMPT_LIMITS_MS.pause);
      reply = new Response(watchedBody(reply.body, () => silence.renew()), { status: reply.status, headers: reply.headers });
    }
    // A bridge that no longer takes the ticket, or whose model server went down, may
    // not be the best target any more.
    if (kept && (reply.status === 401 || reply.status === 503)) throw new KeptBridgeFailed('HTTP ' + reply.status);
    if (!reply.ok) throw new Error(failureText(reply.status, errorReplyMessage(await reply.text().catch(() => ''))));
    if ((reply.headers.get('Content-Type') || '').startsWith('text/event-stream')) return await readStreamedAnswer(reply, onText);
    const parsed = JSON.parse(await wholeBodyText(reply));
    return { text: orchestratorReplyText(parsed), ...answerFacts(parsed) };
  } catch (error) {
    if (silence?.expired() && !(error instanceof KeptBridgeFailed)) throw new Error('el puente de modelos de ' + QELMAR_LOCAL + ' dejó de responder; ' + HOW_TO_START);
    throw error;
  } finally {
    silence?.end();
  }
}

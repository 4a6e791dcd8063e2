// The orchestrator client: sends one prompt to the orchestrator and hands back
// the model's reply text. A local instance wins whenever it answers its health
// probe in time; otherwise the production address of the page's settings, which
// without a setting is the local bridge itself, so that its own explanation of
// what is missing reaches the chat.

export const QELMAR_LOCAL = 'http://localhost:3001';
const QELMAR_TENANT = 'talvor_core';
const QELMAR_PROBE_MS = 1000;

export function productionUrl(settings) {
  return String((settings && settings.orchestratorUrl) || QELMAR_LOCAL).replace(/\/+$/, '');
}

export async function getQelmarUrl() {
  const production = productionUrl(window.vantrelSettings);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), QELMAR_PROBE_MS);
  try {
    const reply = await fetch(QELMAR_LOCAL + '/health', { signal: controller.signal });
    return reply.ok ? QELMAR_LOCAL : production;
  } catch {
    return production;
  } finally {
    clearTimeout(timer);
  }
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

// signal aborts the request (the user stopped the run).
export async function requestOrchestratorReply(prompt, { signal } = {}) {
  const base = await getQelmarUrl();
  const reply = await fetch(base + '/api/v1/prompt', {
    method: 'POST',
    signal,
    headers: {
      'Content-Type': 'application/json',
      'Authorization': 'Bearer ' + (window.talvorToken || ''),
    },
    body: JSON.stringify({ prompt, tenant_id: QELMAR_TENANT }),
  });
  if (!reply.ok) {
    const message = errorReplyMessage(await reply.text().catch(() => ''));
    throw new Error('API returned ' + reply.status + (message ? ': ' + message : ''));
  }
  return orchestratorReplyText(await reply.json());
}

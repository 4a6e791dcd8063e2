// What the user's bridge says of its model server: the server's address and the
// models it serves. Only the user's bridge (proven by the agent's ticket) is asked.
import { fetchBridgeChallenge } from './agent-api.js';
import { errorReplyMessage, QELMAR_LOCAL } from './orchestrator.js';

const LIST_LIMIT_MS = 8000;

// { upstream, models }: the server's address as the bridge names it, and its models.
export async function fetchServerListing() {
  const { ticket } = await fetchBridgeChallenge();
  let reply;
  try {
    reply = await fetch(QELMAR_LOCAL + '/api/v1/models', {
      headers: { 'X-Vantrel-Ticket': ticket },
      cache: 'no-store',
      signal: AbortSignal.timeout(LIST_LIMIT_MS),
    });
  } catch {
    throw new Error('ningún puente de modelos responde en ' + QELMAR_LOCAL + '; inícialo con ./run.sh o con build/vantrel-bridge');
  }
  if (!reply.ok) throw new Error(errorReplyMessage(await reply.text().catch(() => '')) || 'HTTP ' + reply.status);
  const body = await reply.json();
  return {
    upstream: typeof body.upstream === 'string' ? body.upstream : '',
    models: Array.isArray(body.models) ? body.models.filter((model) => typeof model === 'string') : [],
  };
}

// The model server the user's bridge asks, and its key, set from "⚙️ Ajustes". Both
// go to the bridge (proven by the agent's ticket), which checks and keeps them in a
// file of its own; the page keeps neither, and hears of the key only whether one is
// set and its last characters.
import { fetchBridgeChallenge } from './agent-api.js';
import { errorReplyMessage, QELMAR_LOCAL } from './orchestrator.js';

const SETTING_LIMIT_MS = 8000;
const NO_BRIDGE = 'ningún puente de modelos responde en ' + QELMAR_LOCAL + '; inícialo con ./run.sh o con build/vantrel-bridge';

async function askBridge(path, body) {
  const { ticket } = await fetchBridgeChallenge();
  let reply;
  try {
    reply = await fetch(QELMAR_LOCAL + path, {
      method: body ? 'POST' : 'GET',
      headers: { 'X-Vantrel-Ticket': ticket, ...(body ? { 'Content-Type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
      cache: 'no-store',
      signal: AbortSignal.timeout(SETTING_LIMIT_MS),
    });
  } catch {
    throw new Error(NO_BRIDGE);
  }
  if (!reply.ok) throw new Error(errorReplyMessage(await reply.text().catch(() => '')) || 'HTTP ' + reply.status);
  return reply.json();
}

function showSetting(setting) {
  const address = document.getElementById('model-server-address');
  const url = document.getElementById('model-server-url');
  const keyState = document.getElementById('model-server-key-state');
  const upstream = typeof setting.upstream === 'string' ? setting.upstream : '';
  if (address) address.textContent = upstream || '—';
  // What the user is typing is not overwritten.
  if (url && document.activeElement !== url) url.value = upstream;
  if (keyState) {
    const ending = typeof setting.key_end === 'string' && setting.key_end ? ' (…' + setting.key_end + ')' : '';
    keyState.textContent = setting.key === 'set' ? '🔑 puesta' + ending : 'sin clave';
  }
}

export async function loadModelServerSetting() {
  try {
    showSetting(await askBridge('/api/v1/upstream'));
  } catch {
    // No bridge of the user's: the fields stay as they are; "probar" says why.
  }
}

// Sends the address (and the key, when one was typed or `forgetKey`) to the bridge,
// then asks the server as "probar" does. `onChanged` runs once the bridge took it.
async function saveModelServer({ forgetKey = false, onChanged }) {
  const url = document.getElementById('model-server-url');
  const key = document.getElementById('model-server-key');
  const status = document.getElementById('model-server-status');
  if (!url || !key || !status) return;
  const body = { url: url.value.trim() };
  if (forgetKey) body.key = '';
  else if (key.value) body.key = key.value;
  status.textContent = '⏳ Guardando en el puente…';
  try {
    const setting = await askBridge('/api/v1/upstream/choose', body);
    key.value = '';
    showSetting(setting);
    if (onChanged) await onChanged();
  } catch (error) {
    status.textContent = '❌ ' + (error && error.message ? error.message : String(error));
  }
}

export function wireModelServerSetting({ onChanged } = {}) {
  const form = document.getElementById('model-server-form');
  if (!form) return;
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    saveModelServer({ onChanged });
  });
  const forget = document.getElementById('model-server-forget-key');
  if (forget) forget.addEventListener('click', () => saveModelServer({ forgetKey: true, onChanged }));
}

// The chat panel's controls: Send (and Enter), the one-run-at-a-time rule, and
// Apply, which writes the last suggested code into the open file.
import { runAgentLoop } from './agent-loop.js';
import { appendMsg, setApplyEnabled } from './chat-view.js';
import { saveFile } from './editor-save.js';
import { markdownText } from './markdown-text.js';
import { state } from './state.js';

// One run at a time: a second run would append to the same history between
// the first run's steps. A request sent meanwhile is refused, and its text
// stays in the input so nothing typed is lost.
export let agentRunActive = false;

async function sendChatMessage() {
  const input = document.getElementById('chat-input');
  const text = input.value.trim();
  if (!text) return;
  if (agentRunActive) {
    appendMsg('system', '⏳ QUORVEN sigue trabajando en la petición anterior. Espera a que termine para enviar otra.');
    return;
  }
  appendMsg('user', text);
  input.value = '';
  state.conversationHistory.push('User: ' + text);
  const model = document.getElementById('model-select').value;
  setApplyEnabled(false);
  agentRunActive = true;
  try {
    await runAgentLoop(model);
  } finally {
    agentRunActive = false;
  }
}

function applySuggestedCode() {
  const { lastSuggestedCode, currentFilePath, editor } = state;
  if (!lastSuggestedCode || !currentFilePath || !editor) return;
  editor.setValue(lastSuggestedCode);
  saveFile(currentFilePath, lastSuggestedCode);
  // A path from the disk: shown as text.
  appendMsg('system', '✅ Código aplicado a ' + markdownText(currentFilePath));
  setApplyEnabled(false);
}

export function wireChatPanel() {
  const send = document.getElementById('btn-send');
  const input = document.getElementById('chat-input');
  send.addEventListener('click', sendChatMessage);
  input.addEventListener('keydown', (event) => {
    // Enter that confirms an input-method composition is not a Send.
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      send.click();
    }
  });
  document.getElementById('btn-apply').addEventListener('click', applySuggestedCode);
}

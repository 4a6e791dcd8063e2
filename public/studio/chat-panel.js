// The chat panel's controls: Send (and Enter), the one-run-at-a-time rule, and
// Apply, which writes the last suggested code into the open file once the user has
// seen the diff and confirmed it.
import { sentChips, takeMentions, wireChatMentions } from './chat-mentions.js';
import { appendMsg, postChatMessage, setApplyEnabled } from './chat-view.js';
import { openCheckpoint } from './checkpoints.js';
import { saveFile } from './editor-save.js';
import { editorReady } from './editor.js';
import { markdownText } from './markdown-text.js';
import { proveAhead } from './orchestrator.js';
import { readRulesAhead } from './project-rules.js';
import { wireModelChoices } from './model-choice.js';
import { wireServerModels } from './server-models.js';
import { wireStopButton } from './run-control.js';
import { state } from './state.js';
import { wireUndoPanel } from './undo-panel.js';
import { wireUserControls } from './user-controls.js';

// The assistant's loop and the diff view are no part of the first screen: they load
// as soon as the editor is up (or at a Send or Apply that comes sooner). Once loaded
// they are called at once, so a run begins within the click that asks for it.
let assistant = null;
function loadAssistant() {
  return Promise.all([import('./agent-loop.js'), import('./apply-diff.js')])
    .then(([loop, diff]) => { assistant = { loop, diff }; return assistant; });
}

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
  agentRunActive = true;
  try {
    input.value = '';
    // The mentions go with the message, each as a block of its own after its text.
    const mentions = await takeMentions();
    // Drawn while the step's request is on its way (a message with chips at once, with them).
    const message = postChatMessage('user', text, { soon: !mentions.length });
    if (mentions.length) message.append(sentChips(mentions));
    state.conversationHistory.push('User: ' + [text, ...mentions.map((mention) => mention.block)].join('\n\n'));
    const model = document.getElementById('model-select').value;
    setApplyEnabled(false);
    let loaded = assistant;
    try {
      loaded ??= await loadAssistant();
    } catch {
      appendMsg('system', '❌ El asistente no pudo cargarse: el agente no responde (inícialo con ./run.sh).');
      return;
    }
    await loaded.loop.runAgentLoop(model);
  } finally {
    agentRunActive = false;
  }
}

// Apply is a run of one step in the agent's journal, so it can be undone.
async function saveUndoably(path, content) {
  const checkpoint = openCheckpoint('apply');
  await checkpoint.beforeWrite(path);
  if (await saveFile(path, content, checkpoint.nextStep())) checkpoint.afterWrite(path, content);
  checkpoint.close();
}

let reviewing = false;

// One edit of the whole text, so Ctrl+Z in the editor takes it back as well.
function replaceEditorText(editor, text) {
  const model = editor.getModel();
  model.pushStackElement();
  editor.executeEdits('apply', [{ range: model.getFullModelRange(), text }]);
  model.pushStackElement();
}

// The suggestion may be a snippet about another file: it replaces the whole open
// file only once the user has seen what that changes, whatever "Preguntar antes de
// actuar" says (that setting is about the assistant's own actions).
async function applySuggestedCode() {
  const { lastSuggestedCode, currentFilePath, editor } = state;
  if (!lastSuggestedCode || !currentFilePath || !editor || reviewing) return;
  reviewing = true;
  const confirmed = await (assistant ? Promise.resolve(assistant) : loadAssistant())
    .then(({ diff }) => diff.confirmInDiffView(editor.getValue(), lastSuggestedCode, '🔍 Cambios para ' + currentFilePath))
    .finally(() => { reviewing = false; });
  // The open file may have changed while the diff was shown: apply to the one that was reviewed.
  if (!confirmed || state.currentFilePath !== currentFilePath) return;
  replaceEditorText(editor, lastSuggestedCode);
  // The button goes disabled under the focus: the text just changed is where to go on.
  editor.focus();
  saveUndoably(currentFilePath, lastSuggestedCode);
  // A path from the disk: shown as text.
  appendMsg('system', '✅ Código aplicado a ' + markdownText(currentFilePath));
  setApplyEnabled(false);
}

export function wireChatPanel() {
  const send = document.getElementById('btn-send');
  const input = document.getElementById('chat-input');
  send.addEventListener('click', sendChatMessage);
  // The bridge is proven while the message is written, so its first step waits for no
  // proof; not while a run goes on, whose own proof stays until it ends.
  input.addEventListener('input', () => {
    if (agentRunActive) return;
    proveAhead();
    // And the project's rules are read, for the same reason.
    readRulesAhead();
  });
  input.addEventListener('keydown', (event) => {
    // Enter that confirms an input-method composition is not a Send.
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      send.click();
    }
  });
  document.getElementById('btn-apply').addEventListener('click', applySuggestedCode);
  wireChatMentions();
  wireStopButton();
  wireUndoPanel();
  wireUserControls();
  wireModelChoices();
  wireServerModels();
  editorReady.then(() => loadAssistant().catch(() => {}));
}

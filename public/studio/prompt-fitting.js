// The prompt of one step, kept under the user's budget and the model's window
// (leaving room for its answer). Says once a run in the chat what had to be
// shortened to fit.
import { appendMsg } from './chat-view.js';
import { currentCodeMap } from './code-map.js';
import { conversationMessages, functionTools } from './conversation.js';
import { notePromptSent, windowBudget } from './model-room.js';
import { fitEntriesToBudget } from './prompt-budget.js';
import { buildFullPrompt, buildPromptHead } from './prompt.js';
import { rulesPiece } from './project-rules.js';
import { state } from './state.js';
import { promptBudgetChars } from './user-controls.js';

let toldShortened = false;

// The next run says again what it had to shorten.
export function newRunForCuts() {
  toldShortened = false;
}

const isToolResult = (entry) => entry.startsWith('System: <tool_result>');

function cutNotice(history, entries, fromWindow) {
  let results = 0;
  let turns = 0;
  entries.forEach((entry, index) => {
    if (entry === history[index]) return;
    if (isToolResult(entry)) results++;
    else turns++;
  });
  const what = [results ? results + (results === 1 ? ' resultado de herramienta' : ' resultados de herramientas') : '',
    turns ? turns + (turns === 1 ? ' turno' : ' turnos') : ''].filter(Boolean).join(' y ');
  const where = fromWindow
    ? 'la ventana del modelo (' + fromWindow.window + ' tokens, ' + (fromWindow.maxTokens || 0) + ' para la respuesta; ' +
      ({ tokenizer: 'contado con el tokenizador del servidor', usage: 'medido con lo que contó el servidor' }[fromWindow.measured] ||
        (fromWindow.noTokenizer ? 'estimado: el servidor no ofrece tokenizador' : 'estimado')) + ')'
    : 'el tamaño máximo del prompt de ⚙️ Ajustes';
  return '✂️ La conversación ya no cabe entera en ' + where + ': se acortaron ' + what +
    ' de los más antiguos (marcados en el prompt; el historial los guarda enteros).';
}

function fitted(model, allTools) {
  const pieces = {
    currentFilePath: state.currentFilePath,
    projectContext: state.projectContext,
    codeMap: allTools ? currentCodeMap() : '',
    fileText: state.editor ? state.editor.getValue() || '' : '',
    allTools,
    // The project's rules go to the user's own bridge only (see docs/studio.md).
    rules: allTools ? rulesPiece() : '',
  };
  const build = (conversationHistory) => buildFullPrompt(model, { ...pieces, conversationHistory });
  const own = promptBudgetChars();
  const room = allTools ? windowBudget() : null;
  const fromWindow = room && (!(own > 0) || room.chars < own) ? room : null;
  const budget = fromWindow ? fromWindow.chars : own;
  const fit = fitEntriesToBudget(build, state.conversationHistory, budget);
  if (fit.shortened > 0 && !toldShortened) {
    toldShortened = true;
    appendMsg('system', cutNotice(state.conversationHistory, fit.entries, fromWindow));
  }
  notePromptSent(fit.prompt.length);
  return { ...fit, head: buildPromptHead(model, pieces) };
}

export function currentPrompt(model, { allTools = false } = {}) {
  return fitted(model, allTools).prompt;
}

// For the user's own bridge: the text prompt, and beside it the same conversation as
// messages with the tools the model may call natively.
export function currentConversation(model) {
  const { prompt, entries, head } = fitted(model, true);
  // The first line names the select's entry for the bridge; the model is not told it.
  const system = head.slice(head.indexOf('\n') + 1);
  const messages = conversationMessages(system, entries);
  notePromptSent(prompt.length, messages.map((message) => message.content));
  return { prompt, messages, tools: functionTools() };
}

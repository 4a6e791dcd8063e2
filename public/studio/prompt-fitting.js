// The prompt of one step, kept under the user's budget. Says once in the chat
// when older parts of the conversation had to be shortened.
import { appendMsg } from './chat-view.js';
import { conversationMessages, functionTools } from './conversation.js';
import { fitEntriesToBudget } from './prompt-budget.js';
import { buildFullPrompt, buildPromptHead } from './prompt.js';
import { state } from './state.js';
import { promptBudgetChars } from './user-controls.js';

let toldShortened = false;

function fitted(model, allTools) {
  const pieces = {
    currentFilePath: state.currentFilePath,
    projectContext: state.projectContext,
    fileText: state.editor ? state.editor.getValue() || '' : '',
    allTools,
  };
  const build = (conversationHistory) => buildFullPrompt(model, { ...pieces, conversationHistory });
  const fit = fitEntriesToBudget(build, state.conversationHistory, promptBudgetChars());
  if (fit.shortened > 0 && !toldShortened) {
    toldShortened = true;
    appendMsg('system', '✂️ La conversación ya no cabe entera en el prompt: se acortaron los resultados más antiguos de las herramientas (marcados en el prompt).');
  }
  return { ...fit, head: buildPromptHead(model, pieces) };
}

export function currentPrompt(model, { allTools = false } = {}) {
  return fitted(model, allTools).prompt;
}

// For the user's own bridge: the text prompt, and beside it the same conversation as
// messages with the tools the model may call natively.
export function currentConversation(model) {
  const { prompt, entries, head } = fitted(model, true);
  return { prompt, messages: conversationMessages(head, entries), tools: functionTools() };
}

// The prompt of one step, kept under the user's budget. Says once in the chat
// when older parts of the conversation had to be shortened.
import { appendMsg } from './chat-view.js';
import { fitPromptToBudget } from './prompt-budget.js';
import { buildFullPrompt } from './prompt.js';
import { state } from './state.js';
import { promptBudgetChars } from './user-controls.js';

let toldShortened = false;

export function currentPrompt(model, { allTools = false } = {}) {
  const pieces = {
    currentFilePath: state.currentFilePath,
    projectContext: state.projectContext,
    fileText: state.editor ? state.editor.getValue() || '' : '',
  };
  const build = (conversationHistory) => buildFullPrompt(model, { ...pieces, conversationHistory, allTools });
  const { prompt, shortened } = fitPromptToBudget(build, state.conversationHistory, promptBudgetChars());
  if (shortened > 0 && !toldShortened) {
    toldShortened = true;
    appendMsg('system', '✂️ La conversación ya no cabe entera en el prompt: se acortaron los resultados más antiguos de las herramientas (marcados en el prompt).');
  }
  return prompt;
}

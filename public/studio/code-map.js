// The code map the user's own bridge gets in place of the first files' excerpts:
// the agent's map of the project's folders, files and the symbols each defines,
// cut to the share of the prompt the settings give it, the folders nearest to the
// open file and to the files and folders the conversation mentions first. Asked
// afresh for each step, so a save shows in the next one.
import { fetchCodeMap } from './agent-api.js';
import { mentionedPaths } from './mention-blocks.js';
import { charsPerToken, windowBudget } from './model-room.js';
import { openProjectRoot } from './open-project-root.js';
import { DEFAULT_PROMPT_BUDGET_CHARS } from './prompt-budget.js';
import { state } from './state.js';
import { codeMapSharePercent, promptBudgetChars } from './user-controls.js';

// The map's budget in tokens: its share of the prompt's, the smaller of the model's
// window (less its answer's room) and the size set in the settings.
export function codeMapTokens() {
  const perToken = charsPerToken();
  const own = promptBudgetChars();
  const room = windowBudget();
  const ownTokens = (own > 0 ? own : DEFAULT_PROMPT_BUDGET_CHARS) / perToken;
  const tokens = room ? Math.min(room.tokens, own > 0 ? ownTokens : Infinity) : ownTokens;
  return Math.floor((tokens * codeMapSharePercent()) / 100);
}

let codeMap = '';

// The map as of the last refresh ('' when there is none).
export const currentCodeMap = () => codeMap;

// The open file, then the files and folders the user's turns mentioned, newest first.
export function codeMapNear() {
  return [state.currentFilePath, ...mentionedPaths(state.conversationHistory)].filter(Boolean).slice(0, 32);
}

// A map the agent cannot give leaves the prompt without one; so does a page with no
// project open (the agent's root is then nothing the user chose).
export async function refreshCodeMap() {
  const tokens = codeMapTokens();
  if (!(tokens > 0) || (openProjectRoot() === null && !state.projectContext)) {
    codeMap = '';
    return;
  }
  try {
    const reply = await fetchCodeMap({ tokens, charsPerToken: Math.min(8, Math.max(1, charsPerToken())), near: codeMapNear() });
    codeMap = typeof reply.map === 'string' ? reply.map : '';
  } catch {
    codeMap = '';
  }
}

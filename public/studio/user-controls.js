// The user's controls over the assistant, remembered in the browser between
// visits: whether it asks before every action (over what the project lets go
// ahead, see approval-settings.js), the time limit of its commands and the
// prompt's size budget and the code map's share of it.
import { wireApprovalSettings } from './approval-settings.js';
import { DEFAULT_PROMPT_BUDGET_CHARS } from './prompt-budget.js';

const ASK_KEY = 'vantrel.askBeforeActing';
const TIME_LIMIT_KEY = 'vantrel.commandTimeLimitS';
const BUDGET_KEY = 'vantrel.promptBudgetChars';
const MAP_SHARE_KEY = 'vantrel.codeMapSharePercent';

export const DEFAULT_COMMAND_TIME_LIMIT_S = 600;
export const DEFAULT_CODE_MAP_SHARE_PERCENT = 10;

function storedNumber(key, fallback) {
  const stored = localStorage.getItem(key);
  const value = stored === null ? NaN : Number(stored);
  return Number.isFinite(value) && value >= 0 ? Math.floor(value) : fallback;
}

export const askBeforeActing = () => localStorage.getItem(ASK_KEY) === 'true';

// Seconds; 0 means no limit.
export const commandTimeLimitS = () => storedNumber(TIME_LIMIT_KEY, DEFAULT_COMMAND_TIME_LIMIT_S);

// Characters; 0 means no budget.
export const promptBudgetChars = () => storedNumber(BUDGET_KEY, DEFAULT_PROMPT_BUDGET_CHARS);

// Percent of the prompt's budget (the model's window) the code map may take; 0 leaves it out.
export const codeMapSharePercent = () => Math.min(storedNumber(MAP_SHARE_KEY, DEFAULT_CODE_MAP_SHARE_PERCENT), 90);

function wireNumber(id, key, current) {
  const input = document.getElementById(id);
  input.value = String(current());
  input.addEventListener('change', () => {
    const value = Number(input.value);
    if (Number.isFinite(value) && value >= 0) localStorage.setItem(key, String(Math.floor(value)));
    input.value = String(current());
  });
}

export function wireUserControls() {
  const ask = document.getElementById('ask-before-acting');
  ask.checked = askBeforeActing();
  ask.addEventListener('change', () => localStorage.setItem(ASK_KEY, ask.checked ? 'true' : 'false'));
  wireApprovalSettings();
  wireNumber('command-time-limit', TIME_LIMIT_KEY, commandTimeLimitS);
  wireNumber('prompt-budget', BUDGET_KEY, promptBudgetChars);
  wireNumber('code-map-share', MAP_SHARE_KEY, codeMapSharePercent);
}

// Keeps the prompt under a size the model can take. The history itself is never
// cut: only the copy that goes into one prompt is shortened, tool results first
// (oldest first), then the other entries (oldest first), each down to its
// opening and a marker, until the prompt fits. Under the budget nothing is touched.

export const DEFAULT_PROMPT_BUDGET_CHARS = 80000;
const KEPT_CHARS = 200;

export const shortenedMarker = (omitted) => '[... ' + omitted + ' characters omitted to fit the prompt ...]';

const TOOL_RESULT_OPEN = 'System: <tool_result>\n';
const TOOL_RESULT_CLOSE = '\n</tool_result>';

function isToolResult(entry) {
  return entry.startsWith(TOOL_RESULT_OPEN) && entry.endsWith(TOOL_RESULT_CLOSE);
}

function shortenText(text) {
  if (text.length <= KEPT_CHARS) return text;
  const marked = text.slice(0, KEPT_CHARS) + '\n' + shortenedMarker(text.length - KEPT_CHARS);
  return marked.length < text.length ? marked : text;
}

function shortenEntry(entry) {
  if (isToolResult(entry)) {
    const result = entry.slice(TOOL_RESULT_OPEN.length, entry.length - TOOL_RESULT_CLOSE.length);
    return TOOL_RESULT_OPEN + shortenText(result) + TOOL_RESULT_CLOSE;
  }
  return shortenText(entry);
}

// buildPrompt(history) gives the whole prompt for a history. Returns the prompt
// and how many entries were shortened to fit it.
export function fitPromptToBudget(buildPrompt, history, budget) {
  const { prompt, shortened } = fitEntriesToBudget(buildPrompt, history, budget);
  return { prompt, shortened };
}

// The same, with the history's entries as they went into the prompt.
export function fitEntriesToBudget(buildPrompt, history, budget) {
  const whole = buildPrompt(history);
  if (!(budget > 0) || whole.length <= budget) return { prompt: whole, shortened: 0, entries: history };
  const entries = [...history];
  const candidates = entries.map((entry, index) => index);
  const order = [...candidates.filter((i) => isToolResult(entries[i])), ...candidates.filter((i) => !isToolResult(entries[i]))];
  // The prompt grows with each entry's length alone, so the excess can be counted down.
  let excess = whole.length - budget;
  let shortened = 0;
  for (const index of order) {
    if (excess <= 0) break;
    const shorter = shortenEntry(entries[index]);
    if (shorter.length >= entries[index].length) continue;
    excess -= entries[index].length - shorter.length;
    entries[index] = shorter;
    shortened++;
  }
  return { prompt: buildPrompt(entries), shortened, entries };
}

// Tokens of a text of `chars` characters at `charsPerToken` (the model's window
// budget's ratio, see model-room.js): what the chat shows beside what it adds.
export function estimateTokens(chars, charsPerToken = 3) {
  return chars > 0 ? Math.ceil(chars / charsPerToken) : 0;
}

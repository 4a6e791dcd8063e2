// How much of the conversation fits the model: its window and the room kept for
// its answer (max_tokens), as the user's bridge reports them, and how many
// characters make a token for it, measured from the prompt tokens its server
// counted for the last prompt (an estimate of 3 until then). The prompt's budget in
// characters follows from them.
import { estimateTokens } from './prompt-budget.js';

const FIRST_CHARS_PER_TOKEN = 3;
// What the measure may say: beyond these a count is not about this prompt.
const CHARS_PER_TOKEN_RANGE = [1, 8];
// Room left for what the estimate misses.
const MARGIN = 0.9;

const room = { window: null, maxTokens: null, charsPerToken: FIRST_CHARS_PER_TOKEN, measured: false };
let lastPromptChars = 0;

// Characters a token stands for, as last measured (an estimate until then).
export const charsPerToken = () => tokenizer.ratio || room.charsPerToken;

// Where the server has a tokenizer (the bridge says), the conversation's texts are
// counted by it, each once (by content), after an answer: never before a first
// token. The prompt's budget is then exact for its texts, and what the server adds
// around them (its template, the tools) is what its own count of the last prompt
// held beyond them.
const COUNT_LIMIT_TEXTS = 64;
const COUNT_LIMIT_CHARS = 512 * 1024;
const COUNTS_KEPT = 2000;
const counts = new Map();
const tokenizer = { has: null, lastTexts: [], lastPromptTokens: null, overhead: null, ratio: null };

// chars: the text prompt's length; texts: the conversation's texts as sent, when it went as one.
export function notePromptSent(chars, texts = null) {
  lastPromptChars = chars;
  if (texts) tokenizer.lastTexts = texts;
}

function learnFromCounts() {
  const texts = tokenizer.lastTexts;
  if (!texts.length || !texts.every((text) => counts.has(text))) return;
  const tokens = texts.reduce((sum, text) => sum + counts.get(text), 0);
  const chars = texts.reduce((sum, text) => sum + text.length, 0);
  if (!(tokens > 0)) return;
  tokenizer.ratio = chars / tokens;
  if (tokenizer.lastPromptTokens > 0) tokenizer.overhead = Math.max(0, tokenizer.lastPromptTokens - tokens);
}

// Asks the bridge to count the last conversation's texts it has not counted yet: one
// request at most. ask(texts) resolves the bridge's {counts, counted_by, note}.
let pending = Promise.resolve();

// The counting begun after the last answer, done: the next prompt is fitted with it.
// It ran while the step's tool did, so little of it is left to wait for, if any.
export function countsSettled() {
  return pending;
}

export function countConversationTokens(ask) {
  pending = pending.then(() => countMissing(ask));
  return pending;
}

async function countMissing(ask) {
  if (tokenizer.has === false) return;
  const missing = [];
  let chars = 0;
  for (const text of new Set(tokenizer.lastTexts)) {
    if (counts.has(text)) continue;
    if (missing.length >= COUNT_LIMIT_TEXTS || chars + text.length > COUNT_LIMIT_CHARS) break;
    missing.push(text);
    chars += text.length;
  }
  if (missing.length) {
    let answer;
    try {
      answer = await ask(missing);
    } catch {
      return;  // no count this time: the estimate stands
    }
    if (!answer || !Array.isArray(answer.counts)) {
      if (answer && answer.counted_by === 'none') tokenizer.has = false;
      return;
    }
    tokenizer.has = true;
    if (counts.size + missing.length > COUNTS_KEPT) counts.clear();
    missing.forEach((text, index) => {
      if (Number.isInteger(answer.counts[index]) && answer.counts[index] >= 0) counts.set(text, answer.counts[index]);
    });
  }
  learnFromCounts();
}

// The tokens of a text at the budget's own measure: the server's count when it
// has counted this text, else its characters at the tokenizer's ratio, at the
// ratio its count of the last prompt showed, or at the first estimate.
export function tokensOfText(text) {
  if (counts.has(text)) return counts.get(text);
  return estimateTokens(text.length, tokenizer.ratio || room.charsPerToken);
}

// How the budget's tokens are known: 'tokenizer', 'usage', or '' (estimated;
// `noTokenizer` when the server has none).
function measure() {
  if (tokenizer.ratio) return 'tokenizer';
  return room.measured ? 'usage' : '';
}


// facts: an answer's { usage, window, maxTokens } (see requestOrchestratorReply).
export function learnFromAnswer(facts) {
  if (!facts) return;
  if (Number.isInteger(facts.window) && facts.window > 0) room.window = facts.window;
  if (Number.isInteger(facts.maxTokens) && facts.maxTokens > 0) room.maxTokens = facts.maxTokens;
  const tokens = facts.usage && facts.usage.prompt;
  if (tokens > 0) tokenizer.lastPromptTokens = tokens;
  if (tokens > 0 && lastPromptChars > 0) {
    const ratio = lastPromptChars / tokens;
    if (ratio >= CHARS_PER_TOKEN_RANGE[0] && ratio <= CHARS_PER_TOKEN_RANGE[1]) {
      room.charsPerToken = ratio;
      room.measured = true;
    }
  }
}

// The prompt's budget from the model's window: { chars, tokens, window, maxTokens,
// measured }, or null while the window is unknown.
// The answer's room is max_tokens, but never more than half the window: a limit as
// large as the window (4096 on both, say) would leave the prompt nothing, and the
// server stops the answer at the window's end anyway.
export function windowBudget() {
  if (!room.window) return null;
  const answerRoom = Math.min(room.maxTokens || 0, Math.floor(room.window / 2));
  const tokens = room.window - answerRoom;
  const how = measure();
  // Counted: the texts' own tokens, less what the server adds around them.
  const chars = how === 'tokenizer'
    ? Math.floor(Math.max(0, tokens - (tokenizer.overhead || 0)) * tokenizer.ratio * MARGIN)
    : Math.floor(tokens * room.charsPerToken * MARGIN);
  return { chars, tokens, window: room.window, maxTokens: answerRoom, measured: how, noTokenizer: tokenizer.has === false };
}

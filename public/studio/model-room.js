// How much of the conversation fits the model: its window and the room kept for
// its answer (max_tokens), as the user's bridge reports them, and how many
// characters make a token for it, measured from the prompt tokens its server
// counted for the last prompt (an estimate of 3 until then). The prompt's budget in
// characters follows from them.
const FIRST_CHARS_PER_TOKEN = 3;
// What the measure may say: beyond these a count is not about this prompt.
const CHARS_PER_TOKEN_RANGE = [1, 8];
// Room left for what the estimate misses.
const MARGIN = 0.9;

const room = { window: null, maxTokens: null, charsPerToken: FIRST_CHARS_PER_TOKEN, measured: false };
let lastPromptChars = 0;

export function notePromptSent(chars) {
  lastPromptChars = chars;
}

// facts: an answer's { usage, window, maxTokens } (see requestOrchestratorReply).
export function learnFromAnswer(facts) {
  if (!facts) return;
  if (Number.isInteger(facts.window) && facts.window > 0) room.window = facts.window;
  if (Number.isInteger(facts.maxTokens) && facts.maxTokens > 0) room.maxTokens = facts.maxTokens;
  const tokens = facts.usage && facts.usage.prompt;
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
  return { chars: Math.floor(tokens * room.charsPerToken * MARGIN), tokens, window: room.window, maxTokens: answerRoom, measured: room.measured };
}

// The prompt's budget from the model's window: estimated, measured by the server's
// count of the last prompt, or counted text by text by the server's tokenizer.
import { test } from 'node:test';
import assert from 'node:assert/strict';

// Each case gets the module afresh: it keeps what it learnt for the page's life.
const freshRoom = (name) => import('../../public/studio/model-room.js?' + name);

test('texts counted by the server\'s tokenizer, each once, give the budget less what the server adds', async () => {
  const room = await freshRoom('tokenizer');
  const texts = ['a'.repeat(400), 'b'.repeat(400), 'a'.repeat(400)];
  room.notePromptSent(1200, texts);
  room.learnFromAnswer({ window: 1000, maxTokens: 200, usage: { prompt: 400 } });
  assert.deepEqual(room.windowBudget(), { chars: 2160, tokens: 800, window: 1000, maxTokens: 200, measured: 'usage', noTokenizer: false });

  const asked = [];
  const tokenizer = async (list) => { asked.push(list); return { counts: list.map((text) => text.length / 4), counted_by: 'tokenizer' }; };
  await room.countConversationTokens(tokenizer);
  // 300 tokens of text in a prompt the server counted 400: 100 are its own.
  assert.deepEqual(room.windowBudget(), { chars: 2520, tokens: 800, window: 1000, maxTokens: 200, measured: 'tokenizer', noTokenizer: false });
  room.notePromptSent(1300, [...texts, 'c'.repeat(100)]);
  await room.countConversationTokens(tokenizer);
  assert.deepEqual(asked, [['a'.repeat(400), 'b'.repeat(400)], ['c'.repeat(100)]], 'each text once, one request a step');
});

test('a server without a tokenizer is asked once, and the budget stays an estimate that says so', async () => {
  const room = await freshRoom('none');
  room.notePromptSent(300, ['x'.repeat(300)]);
  room.learnFromAnswer({ window: 1000, maxTokens: 2000 });
  let asks = 0;
  const none = async () => { asks++; return { counts: null, counted_by: 'none', note: 'no tokenizer' }; };
  await room.countConversationTokens(none);
  await room.countConversationTokens(none);
  assert.equal(asks, 1);
  // The answer's room is at most half the window; 3 characters a token until measured.
  assert.deepEqual(room.windowBudget(), { chars: 1350, tokens: 500, window: 1000, maxTokens: 500, measured: '', noTokenizer: true });
});

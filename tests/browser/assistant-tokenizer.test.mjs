// With a server that has a tokenizer (as llama.cpp's POST /tokenize), the studio has
// the conversation's texts counted after each answer, never before a first token,
// and fits the next prompt by those counts.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { chatMessages, freshPage, openAssistantStudio, sendAndWait, setProjectRoot, toolCall } from './assistant-helpers.mjs';
import { tempDir } from './harness.mjs';
import { healthBecomes, startBridge } from '../bridge/bridge.mjs';
import { startUpstream, streamed } from '../bridge/upstream-stand-in.mjs';

const BRIDGE_BIN = join(dirname(process.env.VANTREL_BIN || new URL('../../build/vantrel', import.meta.url).pathname), 'vantrel-bridge');

let studio;
let upstream;
let bridge;
// Every request the stand-in got, in order: chat requests and counts alike.
const order = [];

before(async () => {
  // One token per 4 characters, as a tokenizer might.
  const tokenize = (record) => {
    order.push('tokenize');
    return { tokens: Array(Math.ceil(record.body.content.length / 4)).fill(7) };
  };
  upstream = await startUpstream({ port: 11434, models: ['tiny.gguf'], answers: { 'POST /tokenize': tokenize } });
  const keyFile = join(tempDir('vantrel-key-'), 'bridge-key');
  bridge = await startBridge({ VANTREL_BRIDGE_KEY_FILE: keyFile, VANTREL_LLM_CONTEXT: '4096', VANTREL_LLM_MAX_TOKENS: '1000' }, { bin: BRIDGE_BIN });
  await healthBecomes(200);
  studio = await openAssistantStudio({ settings: { orchestratorUrl: '' }, keyFile });
}, { timeout: 120000 });

after(async () => {
  await studio?.close();
  await bridge?.stop();
  await upstream?.close();
}, { timeout: 60000 });

test('the next prompt is fitted by the server\'s own counts, asked after the answer', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-tokens-');
  writeFileSync(join(root, 'grande.txt'), 'x'.repeat(40000));
  await setProjectRoot(page, root);
  const chat = (reply) => (request, response, record) => {
    order.push('chat');
    // The server counts what it was sent, plus 50 tokens of its own around it.
    const chars = record.body.messages.reduce((sum, message) => sum + message.content.length, 0);
    reply({ model: 'tiny.gguf', usage: { prompt_tokens: Math.ceil(chars / 4) + 50, completion_tokens: 5, total_tokens: 0 } })(request, response, record);
  };
  upstream.queue(
    chat((options) => streamed([toolCall('read_file', '<path>grande.txt</path>')], options)),
    chat((options) => streamed(['Leído.'], options)),
  );
  await sendAndWait(page, 'lee grande.txt');
  // The first prompt went without waiting for any count; each answer's texts counted once after it.
  assert.deepEqual(order.slice(0, 1), ['chat']);
  assert.ok(order.indexOf('tokenize') > 0 && order.lastIndexOf('chat') > order.indexOf('tokenize'), order.join(' '));
  const second = upstream.requests.at(-1).body.messages;
  const sent = second.reduce((sum, message) => sum + message.content.length, 0);
  // 4096 tokens less the 1000 kept for the answer and the 50 the server adds, 4 characters a token.
  assert.ok(sent <= (4096 - 1000 - 50) * 4, String(sent));
  assert.match(second.at(-1).content, /^x{200}\n\[\.\.\. \d+ characters omitted to fit the prompt \.\.\.\]$/);
  const notices = (await chatMessages(page)).filter((m) => m.text.startsWith('✂️'));
  assert.equal(notices.length, 1);
  assert.match(notices[0].text, /ventana del modelo \(4096 tokens, 1000 para la respuesta; contado con el tokenizador del servidor\)/);
});

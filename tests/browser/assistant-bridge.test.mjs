// The assistant out of the box: the real studio and agent, the real bridge on
// port 3001 with no settings, and a stand-in model server where a local Ollama
// would be. The model asks for a command, the agent runs it, and the model's
// final answer appears in the chat. The build sets no production address, as on
// a user's machine, so with no model server the bridge's reason reaches the chat.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { writeFileSync } from 'node:fs';
import {
  chatMessages, freshPage, letAssistantGoAhead, openAssistantStudio, sendAndWait, setProjectRoot, toolCall,
} from './assistant-helpers.mjs';
import { tempDir } from './harness.mjs';
import { healthBecomes, startBridge } from '../bridge/bridge.mjs';
import { chunkFrame, pieces, startUpstream, streamed } from '../bridge/upstream-stand-in.mjs';

const BRIDGE_BIN = join(dirname(process.env.VANTREL_BIN || new URL('../../build/vantrel', import.meta.url).pathname), 'vantrel-bridge');

let studio;
let upstream;
let bridge;

before(async () => {
  upstream = await startUpstream({ port: 11434, models: ['llama3.2:3b'] });
  // The agent and the bridge share the user's key, as they do from the same settings folder.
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

test('a run through the bridge: a run_command tool call goes through the agent, then the answer shows', { timeout: 120000 }, async (t) => {
  const page = await freshPage(studio);
  await letAssistantGoAhead(page);
  upstream.queue(
    streamed([toolCall('run_command', '<command>echo bridge-tool-ran</command>')]),
    streamed(['Listo, Jefe: ', 'el comando respondió **bridge-tool-ran**.']),
  );
  await sendAndWait(page, 'ejecuta el comando de prueba');

  assert.equal(upstream.requests.length, 2);
  const [first, second] = upstream.requests.map((request) => request.body);
  assert.equal(first.model, 'llama3.2:3b', 'the only model the server lists');
  // The conversation with its roles: the prompt's head as the system message, then the turns.
  assert.deepEqual(first.messages.map((message) => message.role), ['system', 'user']);
  assert.doesNotMatch(first.messages[0].content, /\[QUORVEN Vantrel\] Model:/, 'the model line stays with the bridge');
  assert.match(first.messages[0].content, /^You are QUORVEN/);
  assert.equal(first.messages[1].content, 'ejecuta el comando de prueba');
  assert.deepEqual(first.tools.map((tool) => tool.function.name), ['list_dir', 'read_file', 'write_file', 'run_command', 'edit_file', 'search_files']);
  // The call the model wrote in text goes back as a native call with its result.
  assert.deepEqual(second.messages.slice(2).map((message) => message.role), ['assistant', 'tool']);
  assert.deepEqual(JSON.parse(second.messages[2].tool_calls[0].function.arguments), { command: 'echo bridge-tool-ran' });
  assert.match(second.messages[3].content, /bridge-tool-ran/);
  for (const request of upstream.requests) assert.equal(request.headers.authorization, undefined, 'no studio token upstream');

  const messages = await chatMessages(page);
  // The conversation as the chat shows it, for whoever reads the test's output.
  for (const message of messages) t.diagnostic(`${message.role}: ${message.text}`);
  assert.ok(messages.some((m) => m.role === 'system' && m.text.includes('Ejecutando herramienta: run_command')));
  const answer = messages.at(-1);
  assert.equal(answer.role, 'assistant');
  assert.match(answer.text, /Listo, Jefe: el comando respondió bridge-tool-ran\./);
});

test('native calls run one at a time in order; the answer\'s line and the window meter show the tokens', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  await letAssistantGoAhead(page);
  upstream.requests.length = 0;
  const call = (index, name, args) => chunkFrame({ choices: [{ index: 0, delta: { tool_calls: [{ index, id: 'c' + index, type: 'function', function: { name, arguments: JSON.stringify(args) } }] } }] });
  upstream.queue(
    pieces([call(0, 'run_command', { command: 'echo first-call' }), call(1, 'run_command', { command: 'echo second-call' }),
      chunkFrame({ choices: [{ index: 0, delta: {}, finish_reason: 'tool_calls' }], usage: { prompt_tokens: 900, completion_tokens: 40, total_tokens: 940 } }), 'data: [DONE]\n\n']),
    streamed(['Hecho, Jefe.'], { model: 'llama3.2:3b', usage: { prompt_tokens: 1000, completion_tokens: 24, total_tokens: 1024 } }),
  );
  await sendAndWait(page, 'ejecuta los dos');
  // Two calls of one reply: two steps, one request to the model before them and one after.
  assert.equal(upstream.requests.length, 2);
  const last = upstream.requests[1].body.messages.slice(2);
  assert.deepEqual(last.map((message) => message.role), ['assistant', 'tool', 'assistant', 'tool']);
  assert.match(last[1].content, /first-call/);
  assert.match(last[3].content, /second-call/);
  const messages = await chatMessages(page);
  const toolLines = messages.filter((m) => m.text.includes('Ejecutando herramienta: run_command'));
  assert.equal(toolLines.length, 2);

  const line = page.locator('.answer-model').last();
  await line.waitFor({ state: 'visible' });
  assert.match(await line.textContent(), /^🧠 llama3\.2:3b · herramientas nativas · 1000 \+ 24 tokens · \d+,\d s$/);
  const meter = page.locator('#token-meter');
  await meter.waitFor({ state: 'visible' });
  // The window the stand-in's settings give (VANTREL_LLM_CONTEXT), and both steps' tokens.
  assert.equal(await meter.locator('.token-meter-text').textContent(), '🪟 1024 / 4096 · Σ 1964');
  assert.equal(await meter.locator('meter').evaluate((element) => [element.max, element.value]).then(String), '4096,1024');
  const box = await meter.boundingBox();
  const viewport = page.viewportSize();
  assert.ok(box && box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height, JSON.stringify(box));
  await page.screenshot({ path: process.env.VANTREL_SCREENSHOT_DIR ? process.env.VANTREL_SCREENSHOT_DIR + '/assistant-tokens.png' : '/tmp/assistant-tokens.png' });
});

test('the prompt fits the model\'s window, leaving room for the answer, measured by the server\'s own count', { timeout: 120000 }, async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-window-');
  writeFileSync(join(root, 'grande.txt'), 'x'.repeat(40000));
  await setProjectRoot(page, root);
  upstream.requests.length = 0;
  // The stand-in counts a token per 4 characters of what it was sent, as a tokenizer might.
  const counted = (reply) => (request, response, record) => {
    const chars = record.body.messages.reduce((sum, message) => sum + message.content.length, 0);
    reply({ model: 'llama3.2:3b', usage: { prompt_tokens: Math.ceil(chars / 4), completion_tokens: 5, total_tokens: 0 } })(request, response, record);
  };
  upstream.queue(
    counted((options) => streamed([toolCall('read_file', '<path>grande.txt</path>')], options)),
    counted((options) => streamed(['Leído.'], options)),
  );
  await sendAndWait(page, 'lee grande.txt');
  const second = upstream.requests[1].body.messages;
  const sent = second.reduce((sum, message) => sum + message.content.length, 0);
  // 4096 tokens less the 1000 kept for the answer, at the 4 characters a token measured.
  assert.ok(sent <= (4096 - 1000) * 4, String(sent));
  assert.match(second.at(-1).content, /^x{200}\n\[\.\.\. \d+ characters omitted to fit the prompt \.\.\.\]$/);
  const notices = (await chatMessages(page)).filter((m) => m.text.startsWith('✂️'));
  assert.equal(notices.length, 1);
  assert.match(notices[0].text, /ventana del modelo \(4096 tokens, 1000 para la respuesta; medido con lo que contó el servidor\): se acortaron 1 resultado de herramienta/);
});

test('a model server error reaches the chat as the failure line', { timeout: 60000 }, async () => {
  const page = await freshPage(studio);
  upstream.queue((request, response) => {
    response.writeHead(404, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ error: { message: 'model "llama3.2:3b" not found' } }));
  });
  await sendAndWait(page, 'hola');
  const last = (await chatMessages(page)).at(-1);
  assert.equal(last.role, 'system');
  assert.match(last.text, /API returned 404.*model "llama3\.2:3b" not found/);
});

test('with the model server gone, the chat says what is missing', { timeout: 60000 }, async () => {
  const page = await freshPage(studio);
  await upstream.close();
  upstream = null;
  await healthBecomes(503);
  await sendAndWait(page, 'hola');
  const last = (await chatMessages(page)).at(-1);
  assert.equal(last.role, 'system');
  assert.match(last.text, /API returned 503.*no model server at http:\/\/127\.0\.0\.1:11434; start one or set VANTREL_LLM_URL/);
});

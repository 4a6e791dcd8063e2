// The assistant out of the box: the real studio and agent, the real bridge on
// port 3001 with no settings, and a stand-in model server where a local Ollama
// would be. The model asks for a command, the agent runs it, and the model's
// final answer appears in the chat. The build sets no production address, as on
// a user's machine, so with no model server the bridge's reason reaches the chat.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { chatMessages, freshPage, openAssistantStudio, sendAndWait, toolCall } from './assistant-helpers.mjs';
import { tempDir } from './harness.mjs';
import { healthBecomes, startBridge } from '../bridge/bridge.mjs';
import { startUpstream, streamed } from '../bridge/upstream-stand-in.mjs';

const BRIDGE_BIN = join(dirname(process.env.VANTREL_BIN || new URL('../../build/vantrel', import.meta.url).pathname), 'vantrel-bridge');

let studio;
let upstream;
let bridge;

before(async () => {
  upstream = await startUpstream({ port: 11434, models: ['llama3.2:3b'] });
  // The agent and the bridge share the user's key, as they do from the same settings folder.
  const keyFile = join(tempDir('vantrel-key-'), 'bridge-key');
  bridge = await startBridge({ VANTREL_BRIDGE_KEY_FILE: keyFile }, { bin: BRIDGE_BIN });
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
  upstream.queue(
    streamed([toolCall('run_command', '<command>echo bridge-tool-ran</command>')]),
    streamed(['Listo, Jefe: ', 'el comando respondió **bridge-tool-ran**.']),
  );
  await sendAndWait(page, 'ejecuta el comando de prueba');

  assert.equal(upstream.requests.length, 2);
  const [first, second] = upstream.requests.map((request) => request.body);
  assert.equal(first.model, 'llama3.2:3b', 'the only model the server lists');
  assert.equal(first.messages.length, 1);
  assert.doesNotMatch(first.messages[0].content, /^\[QUORVEN Vantrel\] Model:/, 'the model line stays with the bridge');
  assert.match(first.messages[0].content, /User: ejecuta el comando de prueba/);
  assert.match(second.messages[0].content, /System: <tool_result>\n[^]*bridge-tool-ran[^]*\n<\/tool_result>/);
  for (const request of upstream.requests) assert.equal(request.headers.authorization, undefined, 'no studio token upstream');

  const messages = await chatMessages(page);
  // The conversation as the chat shows it, for whoever reads the test's output.
  for (const message of messages) t.diagnostic(`${message.role}: ${message.text}`);
  assert.ok(messages.some((m) => m.role === 'system' && m.text.includes('Ejecutando herramienta: run_command')));
  const answer = messages.at(-1);
  assert.equal(answer.role, 'assistant');
  assert.match(answer.text, /Listo, Jefe: el comando respondió bridge-tool-ran\./);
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

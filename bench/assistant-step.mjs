// Enter to the first token of an assistant step, through the studio, the agent and
// the bridge, beside the same stand-in model server asked directly from the same
// page; the stand-in answers at once, so what is left is what the studio and the
// bridge add. Also the requests the page makes between Enter and the first token.
// Prints "assistant.<figure> median min rounds" lines.
// Usage: VANTREL_BIN=build/vantrel node bench/assistant-step.mjs ROUNDS
import http from 'node:http';
import { dirname, join } from 'node:path';
import { freshPage, openAssistantStudio, waitForRunEnd } from '../tests/browser/assistant-helpers.mjs';
import { tempDir } from '../tests/browser/harness.mjs';
import { healthBecomes, startBridge } from '../tests/bridge/bridge.mjs';
import { startUpstream, streamed } from '../tests/bridge/upstream-stand-in.mjs';
import { median } from './studio-browser.mjs';

const rounds = Number(process.argv[2] || '20');
const BRIDGE_BIN = join(dirname(process.env.VANTREL_BIN || new URL('../build/vantrel', import.meta.url).pathname), 'vantrel-bridge');
const STEP_LIMIT_MS = 30000;

// The page may ask the stand-in itself: a plain-text POST is a simple request, so
// the only header it needs is the one that lets the page read the reply.
const openToPages = (handler) => http.createServer((request, response) => {
  response.setHeader('Access-Control-Allow-Origin', '*');
  handler(request, response);
});
const upstream = await startUpstream({ port: 11434, models: ['bench-model'], server: openToPages });
const keyFile = join(tempDir('vantrel-bench-key-'), 'bridge-key');
const bridge = await startBridge({ VANTREL_BRIDGE_KEY_FILE: keyFile, VANTREL_LLM_CONTEXT: '32768' }, { bin: BRIDGE_BIN });
let studio;
try {
  await healthBecomes(200);
  studio = await openAssistantStudio({ settings: { orchestratorUrl: '' }, keyFile });
  const page = await freshPage(studio);
  // Each answer begins with a word of its own, so the page's watch sees this answer's first piece.
  const answer = (word) => streamed([word, ', Jefe.'], { usage: { prompt_tokens: 900, completion_tokens: 3, total_tokens: 903 } });

  // Enter in the chat box to the first piece of the answer on screen, with the
  // requests begun in between; the clock starts in the page at the key's own event.
  // typedMs: the time from the message's first keystroke to Enter (the studio proves
  // the bridge as the message is written); 0: Enter at once, the proof on the path.
  async function throughStudio(text, word, typedMs) {
    await page.bringToFront();
    await page.fill('#chat-input', text);
    if (typedMs) await page.waitForTimeout(typedMs);
    await page.evaluate((word) => {
      window.benchStep = { enter: null, first: null };
      const input = document.getElementById('chat-input');
      input.addEventListener('keydown', (event) => { if (event.key === 'Enter') window.benchStep.enter = performance.now(); }, { capture: true, once: true });
      const log = document.getElementById('chat-messages');
      const watch = new MutationObserver(() => {
        if (window.benchStep.first === null && log.textContent.includes(word)) {
          window.benchStep.first = performance.now();
          watch.disconnect();
        }
      });
      watch.observe(log, { childList: true, subtree: true, characterData: true });
      performance.clearResourceTimings();
    }, word);
    await page.focus('#chat-input');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.benchStep.first !== null, null, { timeout: STEP_LIMIT_MS });
    await waitForRunEnd(page, STEP_LIMIT_MS);
    return page.evaluate(() => {
      const { enter, first } = window.benchStep;
      const before = performance.getEntriesByType('resource').filter((entry) => entry.startTime >= enter && entry.startTime <= first);
      return { ms: first - enter, requests: before.map((entry) => new URL(entry.name).host + new URL(entry.name).pathname) };
    });
  }

  // The same answer asked of the stand-in from the same browser (a blank page: the
  // studio's own policy lets it reach only the agent and the bridge): fetch to its first piece.
  const blank = await studio.context.newPage();
  async function direct(word) {
    await blank.bringToFront();
    return blank.evaluate(async (word) => {
      const body = JSON.stringify({ model: 'bench-model', messages: [{ role: 'user', content: 'hola' }], stream: true, stream_options: { include_usage: true } });
      const start = performance.now();
      const reply = await fetch('http://127.0.0.1:11434/v1/chat/completions', { method: 'POST', body, headers: { 'Content-Type': 'text/plain' } });
      const reader = reply.body.getReader();
      const decoder = new TextDecoder();
      let seen = '';
      let first = null;
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        seen += decoder.decode(value, { stream: true });
        if (first === null && seen.includes('"content":"' + word + '"')) first = performance.now() - start;
      }
      return first;
    }, word);
  }

  // A person takes far longer than this between a message's first keystroke and Enter.
  const TYPED_MS = 300;
  const times = { studio: [], atOnce: [], direct: [] };
  let requests = null;
  for (let round = -3; round < rounds; round++) {  // three untimed rounds: the code warm
    const order = round % 2 ? ['direct', 'studio', 'atOnce'] : ['atOnce', 'studio', 'direct'];
    for (const which of order) {
      const word = 'Hola' + which + (round + 10);
      upstream.queue(answer(word));
      if (which === 'direct') {
        const ms = await direct(word);
        if (round >= 0) times.direct.push(ms);
      } else {
        const step = await throughStudio('hola ' + round, word, which === 'studio' ? TYPED_MS : 0);
        if (round >= 0) times[which].push(step.ms);
        if (round >= 0 && which === 'studio') requests = requests && requests.length >= step.requests.length ? requests : step.requests;
      }
    }
  }
  const line = (name, values) => console.log(`assistant.${name} ${median(values).toFixed(2)} ${Math.min(...values).toFixed(2)} ${values.length}`);
  line('enter_to_first_token_ms', times.studio);
  line('enter_at_once_first_token_ms', times.atOnce);
  line('direct_first_token_ms', times.direct);
  console.log(`assistant.requests_before_first_token ${requests.length} ${requests.filter((name) => name.startsWith('localhost:3001')).length} ${rounds}`);
  console.error('requests between Enter and the first token (most of any round): ' + requests.join(', '));
} finally {
  await studio?.close();
  await bridge.stop();
  await upstream.close();
}
process.exit(0);

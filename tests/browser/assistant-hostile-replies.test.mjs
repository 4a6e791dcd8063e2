// Replies a hostile model can write: calls the reply only quotes or hides never
// run, and replies up to the bridge's size that are huge, deeply nested or made
// of a million tiny elements neither freeze the page (no task of its thread over
// 200 ms) nor crash it, and none of their text is lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { click, tempDir } from './harness.mjs';
import { chatMessages, freshPage, setProjectRoot, studioForFile, toolCall, waitForRunEnd } from './assistant-helpers.mjs';

const SCREENSHOTS = join(dirname(process.env.VANTREL_BIN || 'build/vantrel'), 'screenshots');
const STEP_LIMIT = { timeout: 30000 };
const LONG_TASK_MS = 200;
const BRIDGE_LIMIT = 16 * 1024 * 1024;
const studio = studioForFile();

async function send(page, text) {
  await page.fill('#chat-input', text);
  await click(page.locator('#btn-send'));
}

test('a tool call the reply quotes or hides is shown as text and never runs', { timeout: 60000 }, async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-quoted-');
  await setProjectRoot(page, root);
  const touch = (name) => toolCall('run_command', `<command>touch ${name}</command>`);
  const indent = (text, prefix) => text.split('\n').map((line) => prefix + line).join('\n');
  const reply = [
    'Ejemplos, nada más:',
    '<!--\n' + touch('comentario') + '\n-->',
    indent(touch('sangrado'), '    '),
    '> ```\n' + indent(touch('cita'), '> ') + '\n> ```',
    '- paso:\n\n    ```\n' + indent(touch('lista'), '    ') + '\n    ```',
    'en línea `' + touch('span').replace(/\n/g, '') + '`',
    '<details><summary>más</summary>\n\n' + touch('detalles') + '\n\n</details>',
    'FIN',
  ].join('\n\n');
  studio.production.queue(reply);
  await send(page, 'enséñame');
  await waitForRunEnd(page);
  const messages = await chatMessages(page);
  assert.ok(!messages.some((message) => message.text.includes('Ejecutando herramienta')), JSON.stringify(messages));
  const answer = messages.at(-1);
  assert.equal(answer.role, 'assistant');
  for (const shown of ['sangrado', 'cita', 'lista', 'span']) assert.ok(answer.text.includes('touch ' + shown), shown);
  for (const name of ['comentario', 'sangrado', 'cita', 'lista', 'span', 'detalles']) assert.ok(!existsSync(join(root, name)), name);
  assert.equal(studio.production.prompts.length, 1);
});

// Fills `text` up to `size` characters by repeating `unit`, then an end mark.
const upTo = (unit, size, end = '') => unit.repeat(Math.floor((size - end.length) / unit.length)) + end;

test('huge, deep and busy replies: no long freeze, no crash, no text lost', { timeout: 120000 }, async (t) => {
  const page = await freshPage(studio);
  const quoted = '```\n' + toolCall('run_command', '<command>touch x</command>') + '\n```\n';
  const cases = [
    // [label, reply]
    ['4 MB of quoted calls', upTo(quoted, 4e6, 'FIN')],
    ['lists nested 5,000 deep', 'Lista:\n\n' + '- '.repeat(5000) + 'FIN'],
    ['block quotes nested 5,000 deep', '> '.repeat(5000) + 'FIN'],
    ['a million tiny elements', upTo('*a* ', 4e6, 'FIN')],
    // Emphasis the parser reads in time that grows with the square of a paragraph's length.
    ['paragraphs of unclosed emphasis', upTo('**a '.repeat(500) + '\n\n', 4e6, 'FIN')],
    ['100,000 nested <div>', '<div>'.repeat(100000) + 'FIN'],
    ['nested <div> within the part read as Markdown', '<div>'.repeat(12000) + 'FIN'],
    ['the bridge\'s whole limit of text', upTo('palabra ', BRIDGE_LIMIT - 64, 'FIN')],
  ];
  for (const [label, reply] of cases) {
    studio.production.reset();
    studio.production.queue(reply);
    await page.evaluate(() => {
      window.longTasks = [];
      window.longTaskWatch?.disconnect();
      window.longTaskWatch = new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((entry) => entry.duration)));
      window.longTaskWatch.observe({ type: 'longtask' });
    });
    await send(page, label);
    await waitForRunEnd(page, 60000);
    // The plain part, if any, is added in slices; the answer is whole once it has all of them.
    await page.waitForFunction(() => {
      const answer = [...document.querySelectorAll('#chat-messages .msg.assistant')].at(-1);
      const rest = answer && answer.querySelector('.reply-plain');
      return answer && (!rest || rest.dataset.complete === 'true');
    }, null, STEP_LIMIT);
    const seen = await page.evaluate(() => {
      const answer = [...document.querySelectorAll('#chat-messages .msg.assistant')].at(-1);
      const rest = answer.querySelector('.reply-plain');
      return { end: answer.textContent.trimEnd().slice(-3), rest: rest ? rest.textContent.length : 0, note: answer.querySelector('.reply-plain-note')?.textContent ?? '' };
    });
    // Whatever tasks were still under way have ended by the time the page answers again.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    const longest = await page.evaluate(() => Math.max(0, ...window.longTasks));
    t.diagnostic(`${label}: longest task ${Math.round(longest)} ms`);
    assert.equal(seen.end, 'FIN', label);
    assert.ok(longest <= LONG_TASK_MS, `${label}: a task of ${longest} ms`);
    if (seen.rest) assert.match(seen.note, /se muestra como texto sin formato/, label);
    assert.ok(!(await chatMessages(page)).some((message) => message.text.includes('Ejecutando herramienta')), label);
    if (label === 'paragraphs of unclosed emphasis') await page.screenshot({ path: join(SCREENSHOTS, 'reply-plain-rest.png') });
  }
});

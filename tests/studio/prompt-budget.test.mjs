// The prompt's budget: untouched under it; over it, tool results go first
// (oldest first), each down to its opening and a marker.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitPromptToBudget, shortenedMarker } from '../../public/studio/prompt-budget.js';

const build = (history) => 'SYSTEM\n' + history.join('\n\n');
const result = (text) => 'System: <tool_result>\n' + text + '\n</tool_result>';

test('under or at the budget, and with no budget, the prompt is the one built from the whole history', { timeout: 5000 }, () => {
  const history = ['User: hola', 'Assistant: x', result('y'.repeat(1000))];
  const whole = build(history);
  for (const budget of [whole.length, whole.length + 1, 0]) {
    assert.deepEqual(fitPromptToBudget(build, history, budget), { prompt: whole, shortened: 0 });
  }
});

test('over the budget: the oldest tool result first, then the next, then other entries', { timeout: 5000 }, () => {
  const history = ['User: ' + 'u'.repeat(600), result('a'.repeat(1000)), 'Assistant: ' + 'b'.repeat(1000), result('c'.repeat(1000))];
  const whole = build(history);
  const cases = [
    { label: 'one result is enough', over: 100, expect: [history[0], result('a'.repeat(200) + '\n' + shortenedMarker(800)), history[2], history[3]] },
    { label: 'both results', over: 900, expect: [history[0], result('a'.repeat(200) + '\n' + shortenedMarker(800)), history[2], result('c'.repeat(200) + '\n' + shortenedMarker(800))] },
  ];
  for (const c of cases) {
    const { prompt, shortened } = fitPromptToBudget(build, history, whole.length - c.over);
    assert.equal(prompt, build(c.expect), c.label);
    assert.equal(shortened, c.expect.filter((entry, i) => entry !== history[i]).length, c.label);
    assert.ok(prompt.length <= whole.length - c.over, c.label);
  }
  const tight = fitPromptToBudget(build, history, 1000);
  assert.ok(tight.prompt.startsWith('SYSTEM\nUser: ' + 'u'.repeat(194) + '\n' + shortenedMarker(406)), tight.prompt.slice(0, 300));
  assert.equal(tight.shortened, 4);
  // Entries shorter than what a marker costs stay as they are.
  assert.equal(fitPromptToBudget(build, ['User: hi', result('ok')], 5).shortened, 0);
});

// The kept workspace within its budget: unsaved text first, the newest of the
// conversation after it, nothing cut in half.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitRecord, textHash } from '../../public/studio/workspace-record.js';

const tab = (path, chars) => ({ path, view: null, text: 'x'.repeat(chars), base: 'b' });
const size = (record) => JSON.stringify(record).length;

test('a record within its budget is kept whole', () => {
  const record = { current: 'b.js', tabs: [tab('a.js', 10), { path: 'b.js', view: { top: 3 } }], history: ['User: hola'], messages: [{ role: 'user', html: '<p>hola</p>' }] };
  const fitted = fitRecord(record, 10_000);
  assert.deepEqual(fitted, { record, droppedTabs: [], droppedHistory: 0, droppedMessages: 0 });
});

test('over the budget: unsaved text wins over the conversation, whose newest entries stay', () => {
  const history = Array.from({ length: 50 }, (_, i) => 'User: ' + i + ' ' + 'h'.repeat(100));
  const messages = Array.from({ length: 50 }, (_, i) => ({ role: 'user', html: i + ' ' + 'm'.repeat(100) }));
  const record = { current: 'a.js', tabs: [tab('a.js', 3000)], history, messages };
  const budget = 5000;
  const { record: fitted, droppedTabs, droppedHistory, droppedMessages } = fitRecord(record, budget);
  assert.ok(size(fitted) <= budget, size(fitted) + ' characters');
  assert.deepEqual(fitted.tabs, record.tabs);
  assert.deepEqual(droppedTabs, []);
  assert.ok(fitted.history.length > 0 && fitted.messages.length > 0, 'both lists keep some');
  assert.deepEqual(fitted.history, history.slice(droppedHistory));
  assert.deepEqual(fitted.messages, messages.slice(droppedMessages));
  assert.ok(Math.abs(fitted.history.length - fitted.messages.length) <= 1, 'neither list crowds the other out');
});

test('a tab too large for the budget is dropped whole and named; the front tab falls back', () => {
  const record = { current: 'big.js', tabs: [tab('a.js', 100), tab('big.js', 9000), tab('c.js', 100)], history: [], messages: [] };
  const { record: fitted, droppedTabs } = fitRecord(record, 2000);
  assert.deepEqual(fitted.tabs.map((t) => t.path), ['a.js', 'c.js']);
  assert.deepEqual(droppedTabs, ['big.js']);
  assert.equal(fitted.current, 'c.js');
});

test('the hash tells texts apart, length and content alike', () => {
  const cases = [['', 'a'], ['ab', 'ba'], ['h1 { color: red; }\n', 'h1 { color: red; } \n'], ['x'.repeat(1000), 'x'.repeat(999) + 'y']];
  for (const [a, b] of cases) {
    assert.equal(textHash(a), textHash(a));
    assert.notEqual(textHash(a), textHash(b), JSON.stringify([a, b]));
  }
});

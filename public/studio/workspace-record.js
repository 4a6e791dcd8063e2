// What the browser keeps of a project's workspace between visits, shaped to fit a
// budget of characters. No DOM here, so node can test it.
//
// A record: { current, tabs: [{ path, view, text?, base? }], history: [string],
//             messages: [{ role, html }] }; history and messages are empty but in the
// records of older pages, whose conversation goes to the agent once (conversations.js).
// A tab carries its text only when it holds unsaved edits (the rest is read from the
// disk again), with `base`, a hash of the disk's text those edits were made over.

// localStorage holds about five million characters for the whole origin; one
// project's record keeps well under half of that so a few projects fit beside it.
export const RECORD_BUDGET_CHARS = 2_000_000;

// FNV-1a over the UTF-16 units: tells whether the disk's text is still the one the
// edits were made over, without keeping that text twice.
export function textHash(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return text.length.toString(36) + '-' + hash.toString(36);
}

const size = (value) => JSON.stringify(value).length;

// The record within `budget` characters (as JSON). Unsaved text comes first: it is
// the user's work, the conversation can be asked again. Tabs keep their order;
// a tab whose text does not fit is dropped whole rather than cut. The newest of the
// conversation is kept. Returns { record, droppedTabs: [path], droppedHistory,
// droppedMessages }.
export function fitRecord(record, budget = RECORD_BUDGET_CHARS) {
  const fitted = { current: record.current ?? null, tabs: [], history: [], messages: [] };
  const droppedTabs = [];
  let used = size(fitted);
  for (const tab of record.tabs ?? []) {
    const cost = size(tab) + 1;
    if (used + cost <= budget) {
      fitted.tabs.push(tab);
      used += cost;
    } else {
      droppedTabs.push(tab.path);
    }
  }
  // The newest entries of each list, kept while both fit: history and messages
  // are taken back to front in turns, so neither crowds the other out.
  const history = record.history ?? [];
  const messages = record.messages ?? [];
  let h = history.length;
  let m = messages.length;
  let room = true;
  while (room && (h > 0 || m > 0)) {
    room = false;
    if (h > 0) {
      const cost = size(history[h - 1]) + 1;
      if (used + cost <= budget) { used += cost; h--; room = true; }
    }
    if (m > 0) {
      const cost = size(messages[m - 1]) + 1;
      if (used + cost <= budget) { used += cost; m--; room = true; }
    }
  }
  fitted.history = history.slice(h);
  fitted.messages = messages.slice(m);
  if (!fitted.tabs.some((tab) => tab.path === fitted.current)) fitted.current = fitted.tabs.at(-1)?.path ?? null;
  return { record: fitted, droppedTabs, droppedHistory: h, droppedMessages: m };
}

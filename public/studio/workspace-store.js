// The workspace kept in this browser for each project root: the open tabs (the
// text of those with unsaved edits), which one was in front, and the conversation.
// Kept in localStorage, written a moment after a change and as the page goes away.
// Never kept: the agent's token and the identity token (neither is part of a
// record), the text of files without edits (the disk has it), the project context
// (built again when the project opens).
import { fitRecord, RECORD_BUDGET_CHARS } from './workspace-record.js';

const RECORD_PREFIX = 'vantrel.workspace:';
// { root: time of its last save }, to choose which other project gives way when full.
const INDEX_KEY = 'vantrel.workspaces';
const SAVE_DELAY_MS = 800;

function readIndex() {
  try {
    return JSON.parse(localStorage.getItem(INDEX_KEY)) || {};
  } catch {
    return {};
  }
}

export function loadRecord(root) {
  try {
    const record = JSON.parse(localStorage.getItem(RECORD_PREFIX + root));
    return record && typeof record === 'object' ? record : null;
  } catch {
    return null;
  }
}

function write(root, text) {
  localStorage.setItem(RECORD_PREFIX + root, text);
  const index = readIndex();
  index[root] = Date.now();
  localStorage.setItem(INDEX_KEY, JSON.stringify(index));
}

// Makes room by dropping the record saved longest ago of another project.
function dropOldestOther(root) {
  const index = readIndex();
  const others = Object.entries(index).filter(([kept]) => kept !== root).sort((a, b) => a[1] - b[1]);
  if (others.length === 0) return false;
  const [oldest] = others[0];
  localStorage.removeItem(RECORD_PREFIX + oldest);
  delete index[oldest];
  localStorage.setItem(INDEX_KEY, JSON.stringify(index));
  return true;
}

// Saves a record; yields what could not be kept ({ droppedTabs, ... }), or null
// when nothing could be saved at all.
export function saveRecord(root, record) {
  for (let budget = RECORD_BUDGET_CHARS; budget >= 10_000; budget = Math.floor(budget / 2)) {
    const fitted = fitRecord(record, budget);
    const text = JSON.stringify(fitted.record);
    for (;;) {
      try {
        write(root, text);
        return fitted;
      } catch {
        // Full: older projects give way before this one's record shrinks.
        if (!dropOldestOther(root)) break;
      }
    }
  }
  return null;
}

// Saves through `collect` (which yields the record, or null when there is nothing
// to keep) a moment after the last call, and at once when the page goes away.
export function keepSaving(collect, onTrouble) {
  let timer = null;
  const saveNow = () => {
    clearTimeout(timer);
    timer = null;
    const current = collect();
    if (!current) return;
    const saved = saveRecord(current.root, current.record);
    if (!saved || saved.droppedTabs.length) onTrouble(saved);
  };
  addEventListener('pagehide', saveNow);
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') saveNow(); });
  return {
    soon() {
      clearTimeout(timer);
      timer = setTimeout(saveNow, SAVE_DELAY_MS);
    },
    now: saveNow,
  };
}

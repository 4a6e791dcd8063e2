// The project's git state as last read, refreshed a moment after anything may have
// changed files (a save, a step of the assistant, a command, the tree's actions, the
// page coming back into view); the tree's marks for changed and new files come from it.
import { fetchGitStatus } from './agent-api.js';

// Several changes close together cost one reading.
const REFRESH_DELAY_MS = 300;

let current = null;
let marks = new Map();        // path -> 'modified' | 'added' | 'deleted' | 'conflict'
let newFolders = [];          // untracked folders ("dir/"): everything under them is new
let changedFolders = new Set();
const listeners = [];
let timer = null;
let reading = null;
let again = false;

export const gitStatus = () => current;

export function onGitStatus(listener) {
  listeners.push(listener);
}

function markOfEntry(entry) {
  if (entry.conflicted) return 'conflict';
  if (entry.untracked || entry.staged === 'A') return 'added';
  if (entry.unstaged === 'D' || (entry.staged === 'D' && entry.unstaged === '.')) return 'deleted';
  return 'modified';
}

function learn(status) {
  current = status;
  marks = new Map();
  newFolders = [];
  changedFolders = new Set();
  for (const entry of status?.entries ?? []) {
    if (entry.untracked && entry.path.endsWith('/')) newFolders.push(entry.path);
    else marks.set(entry.path, markOfEntry(entry));
    const parts = entry.path.replace(/\/$/, '').split('/');
    for (let i = 1; i < parts.length; i++) changedFolders.add(parts.slice(0, i).join('/'));
  }
  markTreeRows();
  for (const listener of listeners) listener(status);
}

// The tree's mark for a row's path, or undefined.
export function gitMarkOf(path, isDir) {
  const mark = marks.get(path);
  if (mark) return mark;
  for (const folder of newFolders) if ((path + (isDir ? '/' : '')).startsWith(folder)) return 'added';
  if (isDir && changedFolders.has(path)) return 'contains';
  return undefined;
}

// Marks the rows drawn now (the tree marks each row it draws later itself).
function markTreeRows() {
  for (const row of document.querySelectorAll('#file-tree .tree-row')) markTreeRow(row);
}

export function markTreeRow(row) {
  const mark = gitMarkOf(row.dataset.path, row.classList.contains('folder'));
  if (mark) row.dataset.git = mark;
  else delete row.dataset.git;
}

export async function refreshGitStatus() {
  if (reading) {
    again = true;
    return reading;
  }
  reading = (async () => {
    try {
      learn(await fetchGitStatus());
    } catch {
      // No project open, or the agent away: no marks rather than stale ones.
      learn(null);
    }
  })();
  try {
    await reading;
  } finally {
    reading = null;
  }
  if (again) {
    again = false;
    await refreshGitStatus();
  }
}

// Something may have changed the project's files.
export function noteProjectChanged() {
  clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    refreshGitStatus();
  }, REFRESH_DELAY_MS);
}

export function wireGitStatus() {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') noteProjectChanged();
  });
  window.addEventListener('focus', noteProjectChanged);
}

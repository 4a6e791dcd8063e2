// Reading what a mention names, at the moment the user chooses it: a project file
// through the agent's read route once the agent says it leads inside the project, a
// folder's listing from the rows the sidebar holds, the editor's selected text, the
// assistant's last command and its output, and the working tree's changes against
// HEAD. Each gives { kind, source, block, tokens } or throws a MentionRefused with
// words for the user.
import { fetchGitDiff, readFileText, resolvePlace } from './agent-api.js';
import { sidebarTreeRows } from './file-tree.js';
import { gitStatus, refreshGitStatus } from './git-status.js';
import { folderListingText, MENTION_TEXT_CHARS, mentionBlock, unifiedDiff } from './mention-blocks.js';
import { tokensOfText } from './model-room.js';
import { state } from './state.js';
import { shownTerminalText } from './terminal-panel.js';
import { lineDiff } from './text-diff.js';
import { pathAt } from './tree-rows.js';

export class MentionRefused extends Error {}

// Past this many changed paths the rest are only named.
const CHANGED_FILES_READ = 40;

function made(kind, source, text) {
  const block = mentionBlock(kind, source, text);
  return { kind, source, block, tokens: tokensOfText(block) };
}

// A file's text, or a refusal: only where the agent says the path leads inside the
// project (a link in the tree may lead to ~/.ssh), only text.
export async function projectFileText(path) {
  let place;
  try {
    place = await resolvePlace(path);
  } catch (error) {
    throw new MentionRefused('no se pudo saber adónde lleva ' + path + ': ' + error.message);
  }
  if (place.exists === false) throw new MentionRefused(path + ' no existe');
  if (!place.inside) throw new MentionRefused(path + ' lleva fuera de la carpeta del proyecto (' + place.resolved + ')');
  let text;
  try {
    text = await readFileText(path);
  } catch (error) {
    throw new MentionRefused('no se pudo leer ' + path + ': ' + error.message);
  }
  if (text.includes('\u0000')) throw new MentionRefused(path + ' no es un archivo de texto');
  return text;
}

async function fileMention(path) {
  return made('file', path, await projectFileText(path));
}

// The rows under a folder follow it in the tree's order; only their paths are read.
function folderEntries(folder) {
  const rows = sidebarTreeRows();
  if (!rows) throw new MentionRefused('abre una carpeta primero');
  const entries = [];
  const prefix = folder + '/';
  for (const batch of rows.batches) {
    for (let at = 0; at < batch.dirs.length; at++) {
      const path = pathAt(batch, at);
      if (path.startsWith(prefix)) entries.push({ path, dir: batch.dirs[at] === 1 });
      else if (entries.length) return entries;
    }
  }
  return entries;
}

function folderMention(folder) {
  return made('folder', folder + '/', folderListingText(folderEntries(folder)));
}

function selectionMention() {
  const { editor, currentFilePath } = state;
  const selection = editor?.getSelection();
  const text = selection ? editor.getModel()?.getValueInRange(selection) ?? '' : '';
  if (!text) throw new MentionRefused('no hay texto seleccionado en el editor');
  const lines = selection.startLineNumber === selection.endLineNumber
    ? 'línea ' + selection.startLineNumber
    : 'líneas ' + selection.startLineNumber + '-' + selection.endLineNumber;
  return made('selection', (currentFilePath || 'editor') + ' (' + lines + ')', text);
}

// The assistant's last run_command and what the terminal panel's shown tab shows
// (its last 200 lines), each where there is one.
function terminalMention() {
  const parts = [];
  const names = [];
  const last = state.lastCommandOutput;
  if (last) {
    names.push(last.command);
    parts.push("[the assistant's last command]\n$ " + last.command + '\n' + last.output);
  }
  const shown = shownTerminalText();
  if (shown) {
    names.push(shown.name);
    parts.push('[the terminal panel, ' + shown.name + ', its last lines]\n' + shown.text);
  }
  if (!parts.length) throw new MentionRefused('ni el asistente ha ejecutado un comando ni hay un terminal abierto');
  return made('terminal', names.join(' + '), parts.join('\n\n'));
}

async function changedFileDiff(entry) {
  if (entry.untracked && entry.path.endsWith('/')) return 'new folder, untracked: ' + entry.path;
  const removed = entry.unstaged === 'D' || (entry.staged === 'D' && entry.unstaged === '.');
  let head = null;
  if (!entry.untracked) {
    const sides = await fetchGitDiff(entry.path, true);
    if (sides.binary || sides.tooLarge) return 'changed (' + (sides.binary ? 'binary' : 'too large to show') + '): ' + entry.path;
    head = sides.original;
  }
  const now = removed ? null : await projectFileText(entry.path).catch((error) => {
    throw new MentionRefused(error.message);
  });
  return unifiedDiff(entry.path, lineDiff(head ?? '', now ?? ''), { before: head !== null, after: now !== null });
}

async function changesMention() {
  await refreshGitStatus();
  const status = gitStatus();
  if (!status?.repository) throw new MentionRefused('el proyecto no es un repositorio git');
  const entries = status.entries ?? [];
  if (!entries.length) return made('changes', 'git diff HEAD', '(no changes: the working tree is as HEAD)');
  const pieces = [];
  let length = 0;
  for (const [index, entry] of entries.entries()) {
    // Once the bound is reached the rest are named, not read.
    if (index >= CHANGED_FILES_READ || length > MENTION_TEXT_CHARS) {
      pieces.push('[... ' + (entries.length - index) + ' more changed paths: ' + entries.slice(index, index + 20).map((e) => e.path).join(', ') + ' ...]');
      break;
    }
    const diff = await changedFileDiff(entry);
    pieces.push(diff);
    length += diff.length;
  }
  return made('changes', 'git diff HEAD' + (status.branch ? ' (' + status.branch + ')' : ''), pieces.join('\n\n'));
}

// A mention that takes longer than this is not waited for: Send waits for the chips.
const READ_LIMIT_MS = 20000;

export function withinTime(work, limitMs, words) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new MentionRefused(words)), limitMs);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

// A mention chosen in the @ list: { kind, path? }.
export function readMention(request) {
  return withinTime(readNow(request), READ_LIMIT_MS, 'el agente no respondió en ' + READ_LIMIT_MS / 1000 + ' s');
}

function readNow({ kind, path }) {
  if (kind === 'file') return fileMention(path);
  if (kind === 'folder') return Promise.resolve().then(() => folderMention(path));
  if (kind === 'selection') return Promise.resolve().then(selectionMention);
  if (kind === 'terminal') return Promise.resolve().then(terminalMention);
  if (kind === 'changes') return changesMention();
  return Promise.reject(new MentionRefused('mención desconocida'));
}

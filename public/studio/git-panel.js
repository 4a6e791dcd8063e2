// The git panel (Ctrl+Shift+G, or "🌿 Git" above the tree): the branch (switch or
// make one), the staged, changed and untracked paths (stage, unstage, discard after
// asking), a file's diff in the editor library's diff view, the commit with its
// message and the last commits. Everything goes through the agent's git routes.
import {
  fetchGitBranches, fetchGitDiff, fetchGitLog, gitCommit, gitCreateBranch, gitDiscard, gitStage, gitSwitch, gitUnstage,
  readFileText,
} from './agent-api.js';
import { askChoice } from './choice-dialog.js';
import { languageOfPath, openedFiles, refreshTabFromDisk, tabText } from './editor.js';
import { gitStatus, onGitStatus, refreshGitStatus } from './git-status.js';
import { askName } from './name-dialog.js';
import { fileName } from './paths.js';

let shown = null;

const el = (tag, className, text) => {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
};

function button(label, title, onClick, className = 'git-action') {
  const element = el('button', className, label);
  element.type = 'button';
  element.title = title;
  element.setAttribute('aria-label', title);
  element.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return element;
}

// Esc closes the panel unless a dialog in front of it (a question, a name) takes it.
function escapeCloses(event) {
  if (event.key !== 'Escape' || event.defaultPrevented || !shown) return;
  if (document.querySelector('.choice-dialog')) return;
  event.preventDefault();
  close();
}

function close() {
  if (!shown) return;
  document.removeEventListener('keydown', escapeCloses);
  shown.diff?.dispose();
  for (const model of shown.diffModels) model.dispose();
  shown.overlay.remove();
  shown = null;
}

// Runs a change, then reads everything again; a refusal shows in the panel.
async function act(change, after = null) {
  if (!shown) return;
  shown.note.textContent = '';
  try {
    await change();
  } catch (error) {
    if (shown) shown.note.textContent = '⚠️ ' + error.message;
  }
  await refreshGitStatus();
  if (after) await after();
  if (shown) await Promise.all([drawBranches(), drawLog()]);
}

// After a discard or a switch the files on disk changed: open tabs follow.
async function tabsFollow(paths) {
  for (const path of paths) await refreshTabFromDisk(path);
}

function entryRow(entry, staged) {
  const row = el('li', 'git-entry');
  row.dataset.path = entry.path;
  const letter = entry.untracked ? 'U' : staged ? entry.staged : entry.unstaged;
  const name = el('button', 'git-entry-name');
  name.type = 'button';
  name.title = entry.from ? entry.from + ' → ' + entry.path : entry.path;
  name.append(el('span', 'git-entry-file', fileName(entry.path.replace(/\/$/, '')) + (entry.path.endsWith('/') ? '/' : '')),
    el('span', 'git-entry-path', entry.path));
  if (!entry.untracked || !entry.path.endsWith('/')) name.addEventListener('click', () => showDiff(entry, staged));
  row.append(el('span', 'git-letter git-letter-' + letter, letter), name);
  if (staged) {
    row.append(button('−', 'Quitar del área de preparación: ' + entry.path, () => act(() => gitUnstage(entry.path))));
  } else {
    if (!entry.untracked) {
      row.append(button('↶', 'Descartar los cambios: ' + entry.path, async () => {
        const answer = await askChoice(`¿Descartar los cambios de "${entry.path}"? No se pueden recuperar.`, [
          { id: 'discard', label: '↶ Descartar' }, { id: 'cancel', label: 'Cancelar' },
        ]);
        if (answer === 'discard') await act(() => gitDiscard(entry.path), () => tabsFollow([entry.path]));
      }));
    }
    row.append(button('+', 'Preparar: ' + entry.path, () => act(() => gitStage(entry.path))));
  }
  return row;
}

function section(title, entries, staged, actions = []) {
  const box = el('section', 'git-section');
  const head = el('div', 'git-section-head');
  head.append(el('span', 'git-section-title', `${title} (${entries.length})`), ...actions);
  const list = el('ul', 'git-entries');
  for (const entry of entries) list.appendChild(entryRow(entry, staged));
  box.append(head, list);
  return box;
}

function drawStatus(status) {
  if (!shown) return;
  const { lists, note } = shown;
  lists.replaceChildren();
  shown.overlay.dataset.branch = status?.branch ?? '';
  if (!status) {
    note.textContent = 'No se pudo leer el estado de git.';
    return;
  }
  if (!status.available) {
    lists.appendChild(el('p', 'git-missing', '⚠️ ' + (status.reason || 'git no está disponible') +
      '. Instálalo y vuelve a abrir este panel.'));
    return;
  }
  if (!status.repository) {
    lists.appendChild(el('p', 'git-missing', 'Esta carpeta no es un repositorio git.'));
    return;
  }
  const staged = status.entries.filter((e) => !e.untracked && e.staged !== '.');
  const changed = status.entries.filter((e) => !e.untracked && e.unstaged !== '.');
  const untracked = status.entries.filter((e) => e.untracked);
  lists.append(
    section('Preparados', staged, true),
    section('Cambios', changed, false, changed.length ? [button('+ Todo', 'Preparar todos los cambios', () => act(() => gitStage('.')))] : []),
    section('Sin seguimiento', untracked, false),
  );
  if (status.truncated) lists.appendChild(el('p', 'git-missing', 'Se muestran solo los primeros cambios.'));
  shown.commitButton.disabled = staged.length === 0;
}

async function drawBranches() {
  if (!shown) return;
  const status = gitStatus();
  const select = shown.branchSelect;
  if (!status?.repository) {
    select.replaceChildren();
    return;
  }
  let reply;
  try {
    reply = await fetchGitBranches();
  } catch {
    return;
  }
  if (!shown) return;
  select.replaceChildren();
  if (!reply.current) select.appendChild(new Option('(sin rama: ' + (status.commit || '').slice(0, 7) + ')', '', true, true));
  for (const branch of reply.branches) select.appendChild(new Option(branch, branch, false, branch === reply.current));
  if (!reply.current && reply.branches.length === 0 && status.branch) {
    select.appendChild(new Option(status.branch, status.branch, true, true));
  }
}

function relativeTime(seconds) {
  const ago = Math.max(0, Date.now() / 1000 - seconds);
  if (ago < 60) return 'hace un momento';
  if (ago < 3600) return `hace ${Math.floor(ago / 60)} min`;
  if (ago < 86400) return `hace ${Math.floor(ago / 3600)} h`;
  return new Date(seconds * 1000).toLocaleDateString();
}

async function drawLog() {
  if (!shown) return;
  if (!gitStatus()?.repository) {
    shown.log.replaceChildren();
    return;
  }
  let reply;
  try {
    reply = await fetchGitLog(15);
  } catch {
    return;
  }
  if (!shown) return;
  shown.log.replaceChildren();
  if (reply.commits.length === 0) shown.log.appendChild(el('li', 'git-log-empty', 'Aún no hay commits'));
  for (const commit of reply.commits) {
    const item = el('li', 'git-commit');
    item.title = commit.hash;
    item.append(el('code', 'git-commit-hash', commit.hash.slice(0, 7)), el('span', 'git-commit-subject', commit.subject),
      el('span', 'git-commit-meta', commit.author + ' · ' + relativeTime(commit.time)));
    shown.log.appendChild(item);
  }
}

// The file's two sides in the diff view: HEAD and index when staged, index and the
// file as it is now (the tab's text when it is open) otherwise.
async function showDiff(entry, staged) {
  if (!shown) return;
  const asked = ++shown.diffAsked;
  shown.diffTitle.textContent = entry.path + (staged ? ' (preparado)' : '');
  let sides;
  try {
    sides = await fetchGitDiff(entry.path, staged);
    if (!staged) {
      const open = tabText(entry.path);
      sides.modified = open ?? await readFileText(entry.path).catch(() => '');
    }
  } catch (error) {
    if (shown && asked === shown.diffAsked) shown.diffTitle.textContent = '⚠️ ' + error.message;
    return;
  }
  if (!shown || asked !== shown.diffAsked) return;
  if (sides.binary || sides.tooLarge) {
    shown.diffTitle.textContent = entry.path + (sides.binary ? ' — archivo binario' : ' — demasiado grande para mostrarlo');
    return;
  }
  const language = languageOfPath(entry.path);
  const original = monaco.editor.createModel(sides.original ?? '', language);
  const modified = monaco.editor.createModel(sides.modified ?? '', language);
  shown.diff ??= monaco.editor.createDiffEditor(shown.diffView, {
    theme: 'vs-dark', readOnly: true, automaticLayout: true, renderSideBySide: true, minimap: { enabled: false },
  });
  shown.diff.setModel({ original, modified });
  for (const model of shown.diffModels) model.dispose();
  shown.diffModels = [original, modified];
  shown.diffView.dataset.path = entry.path;
}

async function commit() {
  const message = shown.message.value;
  if (!message.trim()) {
    shown.note.textContent = 'Escribe un mensaje para el commit.';
    shown.message.focus();
    return;
  }
  await act(async () => {
    await gitCommit(message);
    if (shown) shown.message.value = '';
  });
}

async function switchBranch(branch) {
  if (!branch) return;
  await act(() => gitSwitch(branch), () => tabsFollowAll());
}

async function createBranch() {
  const name = await askName('Nombre de la nueva rama', '', { confirmLabel: '🌿 Crear' });
  if (name === null || !name.trim()) return;
  await act(() => gitCreateBranch(name.trim()), () => tabsFollowAll());
}

const tabsFollowAll = () => tabsFollow([...openedFiles]);

export async function openGitPanel() {
  if (shown) {
    shown.message.focus();
    return;
  }
  const overlay = el('div', 'modal-overlay git-panel');
  overlay.id = 'git-panel';
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-label', 'Git');
  const card = el('div', 'modal-card git-card');
  const header = el('div', 'git-header');
  const branchSelect = el('select', 'vespra-select git-branch');
  branchSelect.setAttribute('aria-label', 'Rama');
  branchSelect.addEventListener('change', () => switchBranch(branchSelect.value));
  header.append(el('h3', 'git-title', '🌿 Git'), branchSelect,
    button('＋ Rama', 'Crear una rama', createBranch, 'virko-btn secondary git-new-branch'),
    button('↻', 'Leer el estado de nuevo', () => act(async () => {}), 'virko-btn secondary git-refresh'),
    button('✕', 'Cerrar', close, 'modal-close git-close'));
  const note = el('div', 'git-note');
  note.setAttribute('role', 'status');
  const side = el('div', 'git-side');
  const lists = el('div', 'git-lists');
  const commitBox = el('div', 'git-commit-box');
  const message = el('textarea', 'git-message');
  message.rows = 3;
  message.placeholder = 'Mensaje del commit';
  message.setAttribute('aria-label', 'Mensaje del commit');
  message.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      commit();
    }
  });
  const commitButton = button('✔ Commit', 'Hacer commit de lo preparado', commit, 'virko-btn primary git-commit-button');
  commitBox.append(message, commitButton);
  const log = el('ul', 'git-log');
  side.append(lists, commitBox, el('div', 'git-section-title', 'Últimos commits'), log);
  const diffPane = el('div', 'git-diff-pane');
  const diffTitle = el('div', 'git-diff-title', 'Elige un archivo para ver sus cambios');
  const diffView = el('div', 'git-diff-view');
  diffPane.append(diffTitle, diffView);
  const body = el('div', 'git-body');
  body.append(side, diffPane);
  card.append(header, note, body);
  overlay.appendChild(card);
  overlay.addEventListener('mousedown', (event) => { if (event.target === overlay) close(); });
  document.body.appendChild(overlay);
  document.addEventListener('keydown', escapeCloses);
  shown = { overlay, note, lists, message, commitButton, log, branchSelect, diffTitle, diffView, diff: null,
    diffModels: [], diffAsked: 0 };
  drawStatus(gitStatus());
  message.focus();
  await refreshGitStatus();
  await Promise.all([drawBranches(), drawLog()]);
}

export function wireGitPanel() {
  onGitStatus((status) => drawStatus(status));
  const header = document.querySelector('.sidebar-header');
  if (header) {
    const open = button('🌿 Git', 'Git (Ctrl+Shift+G)', openGitPanel, 'virko-btn secondary block git-open');
    open.id = 'btn-git';
    header.appendChild(open);
  }
  // On the capture path, so the editor's own Ctrl+Shift+G does not take it.
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'g') {
      event.preventDefault();
      event.stopPropagation();
      openGitPanel();
    }
  }, true);
}

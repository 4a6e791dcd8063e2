// "Deshacer cambios" and the timeline of the assistant's runs, both from the agent's
// checkpoint journal, so they outlive a reload and a restart of the agent. A restore
// never overwrites a file changed since the run without asking: the user sees the
// three versions (before the run, after it, now) and chooses.
import { fetchKeptVersion, restoreCheckpoint } from './agent-api.js';
import { appendMsg } from './chat-view.js';
import {
  currentConversation, latestTimeline, onCheckpointsChanged, refreshTimeline, restoreMark,
} from './checkpoints.js';
import { dialogButton, dialogFrame, focusKeeper } from './choice-dialog.js';
import { onGitStatus } from './git-status.js';
import { markdownText } from './markdown-text.js';
import { followFileChanges } from './sidebar-follow.js';

const undoPrefix = (run) => ('undo-' + run).slice(0, 55) + '-';
const isRestore = (run) => run.startsWith('undo-');

// The files of a run (or a step), each once, in the order first changed: added,
// changed or deleted over the whole of it.
function filesOf(steps) {
  const files = new Map();
  for (const step of steps)
    for (const change of step.changes) {
      const file = files.get(change.path);
      if (!file) files.set(change.path, { ...change, first: change });
      else Object.assign(file, { after: change.after, by: file.by === change.by ? file.by : 'tool' });
    }
  return [...files.values()].map((file) => ({
    ...file,
    change: file.first.before.absent ? 'added' : file.after.absent ? 'deleted' : 'changed',
    before: file.first.before,
  }));
}

const ICONS = { added: '🆕', changed: '✏️', deleted: '🗑️' };
const BY = { tool: '', command: ' · por un comando', restore: ' · restauración' };

// The latest run of the assistant not undone yet.
function latestUndoable(timeline) {
  const runs = timeline?.runs ?? [];
  for (let i = runs.length - 1; i >= 0; i--) {
    const { run } = runs[i];
    if (isRestore(run)) continue;
    if (runs.some((other) => other.run.startsWith(undoPrefix(run)))) return null;
    return runs[i];
  }
  return null;
}

async function versionText(version) {
  if (version.absent) return '(no existía)';
  if (version.unknown) return '(no se guardó: ' + version.unknown + ')';
  if (version.folder) return '(una carpeta vacía)';
  try {
    const bytes = await fetchKeptVersion(version.hash);
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return '(no es texto, o no se pudo leer)';
  }
}

// The three versions of a file changed since the run; resolves 'keep', 'before' or null.
async function askThreeWay(conflict) {
  const [before, after, now] = await Promise.all([conflict.before, conflict.after, conflict.now].map(versionText));
  return new Promise((resolve) => {
    const { overlay, card, text, row } = dialogFrame(
      `${conflict.path} cambió después de la ejecución. ¿Qué versión se queda?`, 'three-way-dialog', () => finish(null));
    const giveFocusBack = focusKeeper();
    const finish = (answer) => {
      overlay.remove();
      document.removeEventListener('keydown', onKey, true);
      giveFocusBack();
      resolve(answer);
    };
    const onKey = (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      finish(null);
    };
    const panes = document.createElement('div');
    panes.className = 'three-way-panes';
    for (const [title, body, name] of [['Antes de la ejecución', before, 'before'], ['Tras la ejecución', after, 'after'], ['Ahora', now, 'now']]) {
      const pane = document.createElement('section');
      pane.className = 'three-way-pane';
      pane.dataset.version = name;
      const heading = document.createElement('h4');
      heading.textContent = title;
      const pre = document.createElement('pre');
      pre.textContent = body;
      pane.append(heading, pre);
      panes.appendChild(pane);
    }
    const keep = dialogButton('Conservar el actual', true, () => finish('keep'));
    keep.dataset.choice = 'keep';
    const take = dialogButton('Volver al de antes', false, () => finish('before'));
    take.dataset.choice = 'before';
    const wide = dialogButton('Abrir las tres lado a lado', false, () => card.classList.toggle('three-way-wide'));
    wide.dataset.choice = 'side-by-side';
    row.append(keep, take, wide);
    card.classList.add('three-way-card');
    card.append(text, panes, row);
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    keep.focus();
  });
}

const names = (paths) => paths.map(markdownText).join(', ');

// Restores what `ask` names ({ run, step?, path? }) and says in the chat what was done.
export async function restoreFromJournal(ask) {
  const { mark } = restoreMark(ask.run);
  const body = { conversation: currentConversation(), ...ask };
  let outcome;
  try {
    outcome = await restoreCheckpoint(body, mark);
  } catch (error) {
    appendMsg('system', '⚠️ No se pudo restaurar: ' + error.message);
    return;
  }
  const restored = [...outcome.restored];
  const kept = [];
  let failed = [...outcome.failed];
  if (outcome.conflicts.length) {
    const choices = {};
    for (const conflict of outcome.conflicts) choices[conflict.path] = (await askThreeWay(conflict)) ?? 'keep';
    const second = await restoreCheckpoint({ ...body, choices }, mark).catch((error) => ({ restored: [], kept: [], failed: [{ path: '', why: error.message }], conflicts: [] }));
    restored.push(...second.restored);
    kept.push(...second.kept, ...second.conflicts.map((conflict) => conflict.path));
    failed = failed.concat(second.failed.filter((item) => !failed.some((known) => known.path === item.path)));
  }
  let report = '↩️ Cambios deshechos: ' + (restored.length ? names(restored) : 'ninguno') + '.';
  if (kept.length) report += '\n\n✋ Se dejó como está ahora: ' + names(kept) + '.';
  if (failed.length) report += '\n\n⚠️ No se pudo restaurar: ' + failed.map((item) => markdownText(item.path) + ' (' + item.why + ')').join(', ') + '.';
  appendMsg('system', report);
  followFileChanges(restored);
  await refreshTimeline();
}

function button(label, className, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'virko-btn secondary ' + className;
  element.textContent = label;
  element.addEventListener('click', async () => {
    element.disabled = true;
    try {
      await onClick();
    } finally {
      element.disabled = false;
    }
  });
  return element;
}

function fileItem(file, onRestore) {
  const item = document.createElement('li');
  const label = document.createElement('span');
  label.className = 'checkpoint-file';
  label.textContent = ICONS[file.change] + ' ' + file.path + (BY[file.by] ?? '');
  item.appendChild(label);
  if (file.before.unknown) {
    const note = document.createElement('span');
    note.className = 'checkpoint-note';
    note.textContent = ' (no se puede volver atrás: ' + file.before.unknown + ')';
    item.appendChild(note);
  }
  if (onRestore) item.appendChild(button('Restaurar archivo', 'checkpoint-restore-file', onRestore));
  return item;
}

const timeOf = (at) => new Date(at).toLocaleTimeString('es', { hour: '2-digit', minute: '2-digit' });

function renderTimeline(timeline) {
  const panel = document.getElementById('checkpoint-timeline');
  const runs = timeline?.runs ?? [];
  panel.style.display = runs.length ? '' : 'none';
  document.getElementById('checkpoint-count').textContent = String(runs.length);
  const list = document.getElementById('checkpoint-runs');
  list.replaceChildren();
  for (const run of [...runs].reverse()) {
    const entry = document.createElement('li');
    entry.className = 'checkpoint-run';
    entry.dataset.run = run.run;
    const head = document.createElement('div');
    head.className = 'checkpoint-run-head';
    const title = document.createElement('span');
    title.textContent = (isRestore(run.run) ? '↩️ Restauración' : '🤖 Ejecución') + ' de las ' + timeOf(run.at);
    head.append(title, button('Restaurar ejecución', 'checkpoint-restore-run', () => restoreFromJournal({ run: run.run })));
    entry.appendChild(head);
    for (const step of run.steps) {
      const stepHead = document.createElement('div');
      stepHead.className = 'checkpoint-step-head';
      const stepTitle = document.createElement('span');
      stepTitle.textContent = 'Paso ' + step.step;
      stepHead.append(stepTitle, button('Restaurar paso', 'checkpoint-restore-step', () => restoreFromJournal({ run: run.run, step: step.step })));
      const files = document.createElement('ul');
      files.className = 'checkpoint-files';
      for (const file of filesOf([step]))
        files.appendChild(fileItem(file, () => restoreFromJournal({ run: run.run, path: file.path })));
      if (step.more) {
        const more = document.createElement('li');
        more.className = 'checkpoint-note';
        more.textContent = `… y ${step.more} cambios más (los restaura "Restaurar paso")`;
        files.appendChild(more);
      }
      entry.append(stepHead, files);
    }
    list.appendChild(entry);
  }
}

// Runs the journal let go to stay under its bound are said once in the chat.
function announceDropped(timeline) {
  const key = 'vantrel.checkpointsDropped.' + currentConversation();
  const seen = new Set(JSON.parse(localStorage.getItem(key) || '[]'));
  const fresh = (timeline?.dropped ?? []).filter((run) => !seen.has(run));
  if (!fresh.length) return;
  fresh.forEach((run) => seen.add(run));
  localStorage.setItem(key, JSON.stringify([...seen].slice(-200)));
  appendMsg('system', '🧹 El historial de cambios llegó a su límite de tamaño: ' +
    (fresh.length === 1
      ? 'se borró la ejecución más antigua, que ya no se puede deshacer.'
      : `se borraron las ${fresh.length} ejecuciones más antiguas, que ya no se pueden deshacer.`));
}

function render() {
  const timeline = latestTimeline();
  announceDropped(timeline);
  renderTimeline(timeline);
  const bar = document.getElementById('undo-bar');
  const run = latestUndoable(timeline);
  bar.style.display = run ? '' : 'none';
  const list = document.getElementById('undo-files');
  list.replaceChildren();
  if (!run) return;
  for (const file of filesOf(run.steps)) list.appendChild(fileItem(file, null));
}

export function wireUndoPanel() {
  const undo = document.getElementById('btn-undo');
  undo.addEventListener('click', async () => {
    const run = latestUndoable(latestTimeline());
    if (!run) return;
    undo.disabled = true;
    try {
      await restoreFromJournal({ run: run.run });
    } finally {
      undo.disabled = false;
    }
  });
  onCheckpointsChanged(render);
  // The project may have changed (another folder, the agent back): read the timeline again.
  onGitStatus(() => refreshTimeline());
  render();
  refreshTimeline();
}

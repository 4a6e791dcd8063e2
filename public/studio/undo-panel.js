// "Deshacer cambios": puts back the files of the latest run (or Apply) as
// they were before it, and says plainly what it could not put back.
import { removeFile, writeFile } from './agent-api.js';
import { appendMsg } from './chat-view.js';
import { currentContents, dropLatestCheckpoint, latestCheckpoint, onCheckpointsChanged } from './checkpoints.js';
import { markdownText } from './markdown-text.js';
import { followFileChanges } from './sidebar-follow.js';

async function undoFile(entry) {
  const { before, written } = entry;
  if (!before.readable) return before.reason;
  const now = await currentContents(entry.path);
  if (now.text !== written) return 'se modificó de nuevo desde entonces';
  try {
    if (before.exists) await writeFile(entry.path, before.text);
    else await removeFile(entry.path);
  } catch (error) {
    return 'el agente no pudo: ' + error.message;
  }
  return null;
}

async function undoLatest() {
  const checkpoint = latestCheckpoint();
  if (!checkpoint) return;
  const restored = [];
  const kept = [];
  for (const entry of checkpoint.files.values()) {
    const reason = await undoFile(entry);
    if (reason) kept.push(markdownText(entry.path) + ' (' + reason + ')');
    else restored.push(markdownText(entry.path));
  }
  let report = '↩️ Cambios deshechos: ' + (restored.length ? restored.join(', ') : 'ninguno') + '.';
  if (kept.length) report += '\n\n⚠️ No se pudo restaurar: ' + kept.join(', ') + '.';
  if (checkpoint.ranCommands) report += '\n\n⚠️ Los cambios hechos por comandos no se pueden deshacer.';
  // The bar goes (or shows the run before) only once the files are back.
  dropLatestCheckpoint();
  appendMsg('system', report);
  followFileChanges([...checkpoint.files.keys()]);
}

function renderUndoBar() {
  const bar = document.getElementById('undo-bar');
  const checkpoint = latestCheckpoint();
  bar.style.display = checkpoint ? '' : 'none';
  const list = document.getElementById('undo-files');
  list.replaceChildren();
  if (!checkpoint) return;
  for (const entry of checkpoint.files.values()) {
    const item = document.createElement('li');
    item.textContent = (entry.before.exists ? '✏️ ' : '🆕 ') + entry.path;
    list.appendChild(item);
  }
}

export function wireUndoPanel() {
  const button = document.getElementById('btn-undo');
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      await undoLatest();
    } finally {
      button.disabled = false;
    }
  });
  onCheckpointsChanged(renderUndoBar);
  renderUndoBar();
}

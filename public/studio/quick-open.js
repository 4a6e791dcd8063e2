// Ctrl+P: a list of the project's files, filtered as the user types, from the
// rows the sidebar already holds (no request to the agent). Enter or a click opens
// the file; the arrows move; Esc closes.
import { loadFile } from './editor.js';
import { sidebarTreeRows } from './file-tree.js';
import { fileName } from './paths.js';
import { matchFiles } from './quick-open-match.js';
import { choosableItem, moveSelection, pickerFrame } from './picker-frame.js';

let shown = null;

function close() {
  if (!shown) return;
  shown.overlay.remove();
  shown = null;
}

// One row of the list: the name, then the whole path (the chat's @ list draws its
// rows with it too); a folder's name ends in "/".
export function pathRow(path, selected, onChoose, { dir = false } = {}) {
  const item = choosableItem(selected ? 'quick-open-item selected' : 'quick-open-item', onChoose);
  const name = document.createElement('span');
  name.className = 'quick-open-name';
  name.textContent = fileName(path) + (dir ? '/' : '');
  const where = document.createElement('span');
  where.className = 'quick-open-path';
  where.textContent = path;
  item.append(name, where);
  return item;
}

function render() {
  const { list, input } = shown;
  const rows = sidebarTreeRows();
  const paths = rows ? matchFiles(rows, input.value) : [];
  shown.paths = paths;
  shown.selected = Math.min(shown.selected, Math.max(0, paths.length - 1));
  list.replaceChildren();
  if (paths.length === 0) {
    const note = document.createElement('li');
    note.className = 'quick-open-note';
    note.textContent = rows ? 'Ningún archivo coincide' : 'Abre una carpeta primero';
    list.appendChild(note);
    return;
  }
  paths.forEach((path, index) => {
    list.appendChild(pathRow(path, index === shown.selected, () => choose(index)));
  });
}

function choose(index) {
  const path = shown?.paths[index];
  close();
  if (path !== undefined) loadFile(path);
}

function move(step) {
  shown.selected = moveSelection(shown.list, '.quick-open-item', shown.selected, step, shown.paths.length);
}

export function openQuickOpen() {
  if (shown) {
    shown.input.select();
    return;
  }
  const { overlay, input, list } = pickerFrame({
    overlayClass: 'quick-open', cardClass: 'quick-open-card', inputClass: 'quick-open-input', listClass: 'quick-open-list',
    label: 'Buscar archivo por nombre', placeholder: 'Buscar archivo por nombre…',
    onMove: move,
    onEnter: () => {
      // What was typed last is what the Enter means.
      render();
      choose(shown.selected);
    },
    onEscape: close,
  });
  shown = { overlay, input, list, paths: [], selected: 0 };
  // Typing faster than the list is drawn costs one filtering a frame.
  let pending = false;
  input.addEventListener('input', () => {
    shown.selected = 0;
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (shown) render();
    });
  });
  document.body.appendChild(overlay);
  render();
  input.focus();
}

export function wireQuickOpen() {
  // On the capture path, so the editor and the browser's own print do not take it.
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'p') {
      event.preventDefault();
      event.stopPropagation();
      openQuickOpen();
    }
  }, true);
}

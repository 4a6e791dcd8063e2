// Ctrl+P: a list of the project's files, filtered as the user types, from the
// rows the sidebar already holds (no request to the agent). Enter or a click opens
// the file; the arrows move; Esc closes.
import { loadFile } from './editor.js';
import { sidebarTreeRows } from './file-tree.js';
import { fileName } from './paths.js';
import { matchFiles } from './quick-open-match.js';

let shown = null;

function close() {
  if (!shown) return;
  shown.overlay.remove();
  shown = null;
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
    const item = document.createElement('li');
    item.className = index === shown.selected ? 'quick-open-item selected' : 'quick-open-item';
    const name = document.createElement('span');
    name.className = 'quick-open-name';
    name.textContent = fileName(path);
    const where = document.createElement('span');
    where.className = 'quick-open-path';
    where.textContent = path;
    item.append(name, where);
    item.addEventListener('mousedown', (event) => event.preventDefault());
    item.addEventListener('click', () => choose(index));
    list.appendChild(item);
  });
}

function choose(index) {
  const path = shown?.paths[index];
  close();
  if (path !== undefined) loadFile(path);
}

function move(step) {
  if (!shown.paths.length) return;
  shown.selected = (shown.selected + step + shown.paths.length) % shown.paths.length;
  const items = shown.list.querySelectorAll('.quick-open-item');
  items.forEach((item, index) => item.classList.toggle('selected', index === shown.selected));
  items[shown.selected]?.scrollIntoView({ block: 'nearest' });
}

export function openQuickOpen() {
  if (shown) {
    shown.input.select();
    return;
  }
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay quick-open';
  overlay.setAttribute('role', 'dialog');
  const card = document.createElement('div');
  card.className = 'modal-card quick-open-card';
  const input = document.createElement('input');
  input.className = 'quick-open-input';
  input.type = 'text';
  input.placeholder = 'Buscar archivo por nombre…';
  input.setAttribute('aria-label', 'Buscar archivo por nombre');
  const list = document.createElement('ul');
  list.className = 'quick-open-list';
  card.append(input, list);
  overlay.appendChild(card);
  overlay.addEventListener('mousedown', (event) => { if (event.target === overlay) close(); });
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
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      move(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      // What was typed last is what the Enter means.
      render();
      choose(shown.selected);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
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

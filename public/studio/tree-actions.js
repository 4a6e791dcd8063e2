// The sidebar tree's actions, from a right click: a new file or folder in the
// folder pointed at (beside a file, or at the top of the project from the empty
// space), rename and delete. Rename and delete go through the agent's own routes;
// a rename never replaces anything. The tree and the open tabs follow at once.
import { AgentError, deleteEntry, fetchHome, makeFolder, readFileBytes, renameEntry, writeFile } from './agent-api.js';
import { askChoice } from './choice-dialog.js';
import { closeTabsUnder, openTab, renameTabs } from './editor.js';
import { handleTreeActions, moveFolded, refreshSidebarTree, setFolded, sidebarTreeRows } from './file-tree.js';
import { askName } from './name-dialog.js';

let menu = null;
let menuReturnFocus = null;

function closeMenu({ refocus = false } = {}) {
  menu?.remove();
  menu = null;
  document.removeEventListener('mousedown', closeOnOutside, true);
  document.removeEventListener('keydown', closeOnEscape, true);
  if (refocus && menuReturnFocus?.isConnected) menuReturnFocus.focus();
  menuReturnFocus = null;
}

function closeOnOutside(event) {
  if (menu && !menu.contains(event.target)) closeMenu();
}

function closeOnEscape(event) {
  if (event.key !== 'Escape') return;
  event.preventDefault();
  event.stopPropagation();
  closeMenu({ refocus: true });
}

// The arrows go round the menu's items, Home and End to either end; Tab leaves it.
function menuKey(event) {
  const items = [...menu.querySelectorAll('.tree-menu-item')];
  const at = items.indexOf(document.activeElement);
  const go = (index) => {
    event.preventDefault();
    items[(index + items.length) % items.length].focus();
  };
  if (event.key === 'ArrowDown') go(at + 1);
  else if (event.key === 'ArrowUp') go(at < 0 ? -1 : at - 1);
  else if (event.key === 'Home') go(0);
  else if (event.key === 'End') go(-1);
  else if (event.key === 'Tab') {
    event.preventDefault();
    closeMenu({ refocus: true });
  }
}

const parentOf = (path) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '');
const joined = (folder, name) => (folder ? folder + '/' + name : name);

// A name for one entry: not empty, no separator, not "." or "..".
function badName(name) {
  if (!name.trim()) return 'El nombre está vacío.';
  if (/[\\/]/.test(name)) return 'El nombre no puede llevar "/" ni "\\".';
  if (name === '.' || name === '..') return 'Ese nombre no es válido.';
  return null;
}

// Whether the project has an entry of that path: in the tree, or hidden from it.
async function entryExists(path) {
  const rows = sidebarTreeRows();
  if (rows?.hasPath(path)) return true;
  try {
    await readFileBytes(path);
    return true;
  } catch {
    return false;
  }
}

async function askNewName(question, initial = '') {
  for (let name = initial; ;) {
    name = await askName(question, name);
    if (name === null) return null;
    const problem = badName(name);
    if (!problem) return name.trim();
    alert(problem);
  }
}

export async function newFile(folder) {
  const name = await askNewName(folder ? `Nuevo archivo en "${folder}":` : 'Nuevo archivo en la raíz del proyecto:');
  if (name === null) return;
  const path = joined(folder, name);
  if (await entryExists(path)) {
    alert(`Ya existe "${path}".`);
    return;
  }
  try {
    await writeFile(path, '');
  } catch (error) {
    alert('No se pudo crear el archivo: ' + error.message);
    return;
  }
  if (folder) setFolded(folder, false);
  await refreshSidebarTree();
  await openTab(path);
}

export async function newFolder(folder) {
  const name = await askNewName(folder ? `Nueva carpeta en "${folder}":` : 'Nueva carpeta en la raíz del proyecto:');
  if (name === null) return;
  const path = joined(folder, name);
  if (await entryExists(path)) {
    alert(`Ya existe "${path}".`);
    return;
  }
  try {
    // The folder route takes a path as it is, so the agent's root goes in front.
    const root = (await fetchHome()).current.replace(/[\\/]+$/, '');
    await makeFolder(root + '/' + path);
  } catch (error) {
    alert('No se pudo crear la carpeta: ' + error.message);
    return;
  }
  if (folder) setFolded(folder, false);
  await refreshSidebarTree();
}

export async function renameTreeEntry(entry) {
  const name = await askNewName(`Nuevo nombre para "${entry.path}":`, entry.name);
  if (name === null || name === entry.name) return;
  const to = joined(parentOf(entry.path), name);
  try {
    await renameEntry(entry.path, to);
  } catch (error) {
    alert(error instanceof AgentError && error.status === 409
      ? `No se renombró: ya existe "${to}".`
      : 'No se pudo renombrar: ' + error.message);
    return;
  }
  moveFolded(entry.path, to);
  renameTabs(entry.path, to);
  await refreshSidebarTree();
}

export async function deleteTreeEntry(entry) {
  const what = entry.isDir ? `la carpeta "${entry.path}" y todo lo que contiene` : `el archivo "${entry.path}"`;
  const answer = await askChoice(`¿Eliminar ${what}? No se puede deshacer.`, [
    { id: 'delete', label: '🗑️ Eliminar' },
    { id: 'cancel', label: 'Cancelar' },
  ]);
  if (answer !== 'delete') return;
  try {
    await deleteEntry(entry.path);
  } catch (error) {
    alert('No se pudo eliminar: ' + error.message);
    return;
  }
  moveFolded(entry.path, null);
  // The user has just agreed to lose what was there, unsaved edits included.
  await closeTabsUnder(entry.path);
  await refreshSidebarTree();
}

// entry: { path, isDir, name } of the row pointed at, or null for the project's top.
// The menu takes the focus; Esc gives it back to returnFocus (by default what had it).
export function openTreeMenu(event, entry, { returnFocus = document.activeElement } = {}) {
  // Opened again over itself (the context-menu key also sends a contextmenu event):
  // the focus still goes back where the first one came from.
  const previous = menu && menu.contains(returnFocus) ? menuReturnFocus : returnFocus;
  closeMenu();
  menuReturnFocus = previous instanceof HTMLElement ? previous : null;
  const folder = entry === null ? '' : entry.isDir ? entry.path : parentOf(entry.path);
  const items = [
    ['new-file', '📄 Nuevo archivo', () => newFile(folder)],
    ['new-folder', '📁 Nueva carpeta', () => newFolder(folder)],
  ];
  if (entry) {
    items.push(['rename', '✏️ Renombrar', () => renameTreeEntry(entry)], ['delete', '🗑️ Eliminar', () => deleteTreeEntry(entry)]);
  }
  menu = document.createElement('div');
  menu.className = 'tree-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', entry ? 'Acciones de ' + entry.path : 'Acciones del proyecto');
  menu.addEventListener('keydown', menuKey);
  for (const [action, label, act] of items) {
    const item = document.createElement('button');
    item.className = 'tree-menu-item';
    item.dataset.action = action;
    item.setAttribute('role', 'menuitem');
    item.tabIndex = -1;
    item.textContent = label;
    item.addEventListener('click', () => {
      // The dialog the action opens gives the focus back to where the menu came from.
      closeMenu({ refocus: true });
      act();
    });
    menu.appendChild(item);
  }
  document.body.appendChild(menu);
  // Inside the window, however near its edge the click was.
  const { innerWidth, innerHeight } = window;
  const { width, height } = menu.getBoundingClientRect();
  menu.style.left = Math.min(event.clientX, innerWidth - width - 4) + 'px';
  menu.style.top = Math.min(event.clientY, innerHeight - height - 4) + 'px';
  document.addEventListener('mousedown', closeOnOutside, true);
  document.addEventListener('keydown', closeOnEscape, true);
  menu.querySelector('.tree-menu-item').focus();
}

// The sidebar's rows ask for these (the menu, F2, Delete).
export function wireTreeActions() {
  handleTreeActions({ openMenu: openTreeMenu, rename: renameTreeEntry, remove: deleteTreeEntry });
}

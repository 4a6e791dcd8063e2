// The folder picker: walks the user's folders through the agent, opens a picked
// file, and makes the chosen folder the project root. It opens at the project open
// now (else the home folder), takes a typed path, and offers the recent projects. From the keyboard its list is
// one stop of Tab: the arrows move among the rows, Enter opens one, Backspace goes
// up to the parent; the focus comes back to where it was when the picker closes.
import { AgentError, browseFolder, changeProjectRoot, fetchHome, makeFolder } from './agent-api.js';
import { loadFile } from './editor.js';
import { openProjectRoot } from './open-project-root.js';
import { childPath, pathWithinRoot } from './paths.js';
import { buildProjectContext } from './project-context.js';
import { openProject } from './project-open.js';
import { forgetRecentProject, recentProjects } from './recent-projects.js';
import { state } from './state.js';

let browseHistory = [];
let homeFolder = '';

let focusBefore = null;

function showFolderPicker(shown) {
  const modal = document.getElementById('folder-picker-modal');
  const wasShown = modal.style.display !== 'none';
  modal.style.display = shown ? 'flex' : 'none';
  if (shown && !wasShown) {
    focusBefore = document.activeElement;
    document.getElementById('folder-list').focus();
  } else if (!shown && wasShown) {
    if (focusBefore instanceof HTMLElement && focusBefore.isConnected && focusBefore.offsetParent !== null) focusBefore.focus();
    focusBefore = null;
  }
}

export async function openFolderPicker() {
  showFolderPicker(true);
  // What it showed when last closed is not where it opens now.
  folderListNote('...', false);
  browseHistory = [];
  let home;
  try {
    home = await fetchHome();
  } catch {
    return;
  }
  homeFolder = home.home;
  const project = openProjectRoot();
  showRecentProjects(project);
  state.browsePath = project ?? home.home;
  await loadBrowseDir(state.browsePath);
}

const baseName = (path) => path.split(/[\\/]/).filter(Boolean).pop() || path;

// The projects opened lately, but the one open now: one click opens one again.
function showRecentProjects(current) {
  const bar = document.getElementById('recent-projects');
  const roots = recentProjects().filter((root) => root !== current);
  bar.replaceChildren();
  bar.style.display = roots.length ? 'flex' : 'none';
  if (!roots.length) return;
  const label = document.createElement('span');
  label.className = 'recent-projects-label';
  label.textContent = 'Recientes:';
  bar.appendChild(label);
  for (const root of roots) {
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'quick-chip recent-project';
    chip.textContent = '🕘 ' + baseName(root);
    chip.title = root;
    chip.setAttribute('aria-label', 'Abrir el proyecto ' + root);
    chip.addEventListener('click', () => openRecentProject(root));
    bar.appendChild(chip);
  }
}

async function openRecentProject(root) {
  try {
    await changeProjectRoot(root);
  } catch (error) {
    alert('No se pudo abrir "' + root + '": ' + error.message);
    forgetRecentProject(root);
    showRecentProjects(openProjectRoot());
    return;
  }
  showFolderPicker(false);
  await openProject(root);
}

// A path typed in the field: "~" stands for the home folder.
function goToTypedPath(event) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  const typed = event.target.value.trim();
  if (!typed) return;
  const path = homeFolder && (typed === '~' || typed.startsWith('~/') || typed.startsWith('~\\'))
    ? homeFolder + typed.slice(1)
    : typed;
  event.target.value = '';
  loadBrowseDir(path);
}

function folderListNote(text, failed) {
  const note = document.createElement('div');
  note.className = failed ? 'folder-list-note failed' : 'folder-list-note';
  note.textContent = text;
  document.getElementById('folder-list').replaceChildren(note);
}

function folderRow(icon, name, onClick) {
  const row = document.createElement('div');
  row.className = 'folder-item';
  row.setAttribute('role', 'option');
  row.setAttribute('aria-selected', 'false');
  row.tabIndex = -1;
  row.append(icon + ' ', name);
  row.addEventListener('click', onClick);
  return row;
}

// The row Tab comes back to: the first, once a listing is shown.
function makeTabStop(list, row) {
  for (const other of list.querySelectorAll('.folder-item')) {
    other.tabIndex = other === row ? 0 : -1;
    other.setAttribute('aria-selected', String(other === row));
  }
  list.tabIndex = row ? -1 : 0;
}

function folderListKey(event) {
  const list = document.getElementById('folder-list');
  const rows = [...list.querySelectorAll('.folder-item')];
  if (rows.length === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
  const at = rows.indexOf(document.activeElement);
  const go = (index) => {
    event.preventDefault();
    const row = rows[Math.max(0, Math.min(index, rows.length - 1))];
    makeTabStop(list, row);
    row.focus();
  };
  if (event.key === 'ArrowDown') go(at + 1);
  else if (event.key === 'ArrowUp') go(at < 0 ? 0 : at - 1);
  else if (event.key === 'Home') go(0);
  else if (event.key === 'End') go(rows.length - 1);
  else if (event.key === 'Enter' && at >= 0) {
    event.preventDefault();
    rows[at].click();
  } else if (event.key === 'Backspace') {
    const parent = list.querySelector('.folder-item.parent-row');
    if (!parent) return;
    event.preventDefault();
    parent.click();
  }
}

function byKindThenName(a, b) {
  if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
  return a.name.localeCompare(b.name);
}

async function loadBrowseDir(path, rememberShown = true) {
  if (rememberShown) browseHistory.push(state.browsePath);
  state.browsePath = path;
  document.getElementById('folder-current-path').textContent = path;
  folderListNote('...', false);
  let listing;
  try {
    listing = await browseFolder(path);
  } catch {
    folderListNote('Error al leer carpeta', true);
    return;
  }
  const list = document.getElementById('folder-list');
  list.replaceChildren();
  if (listing.parent && listing.parent !== listing.current) {
    const dots = document.createElement('span');
    dots.className = 'folder-parent-name';
    dots.textContent = '..';
    const parent = folderRow('⬆️', dots, () => loadBrowseDir(listing.parent));
    parent.classList.add('parent-row');
    parent.setAttribute('aria-label', 'Carpeta superior');
    list.appendChild(parent);
  }
  for (const entry of (listing.entries || []).slice().sort(byKindThenName)) {
    if (entry.is_dir) {
      list.appendChild(folderRow('📁', entry.name, () => loadBrowseDir(entry.path)));
    } else {
      list.appendChild(folderRow('📄', entry.name, () => {
        showFolderPicker(false);
        openPickedFile(entry.path);
        buildProjectContext();
      }));
    }
  }
  const first = list.querySelector('.folder-item');
  const hadFocus = list.contains(document.activeElement) || document.activeElement === document.body;
  makeTabStop(list, first);
  if (hadFocus && document.getElementById('folder-picker-modal').style.display !== 'none') (first ?? list).focus();
}

async function openPickedFile(path) {
  let home;
  try {
    home = await fetchHome();
  } catch (error) {
    alert(error.message);
    return;
  }
  const relative = pathWithinRoot(path, home.current);
  if (relative === null) {
    alert('Este archivo está fuera de la carpeta del proyecto (' + home.current +
      '). Ábrela primero con "✨ Abrir esta carpeta".');
    return;
  }
  loadFile(relative);
}

async function openQuickFolder(name) {
  let home;
  try {
    home = await fetchHome();
  } catch {
    return;
  }
  loadBrowseDir(home.home + '/' + name);
}

function goBackFolder() {
  if (browseHistory.length === 0) return;
  loadBrowseDir(browseHistory.pop(), false);
}

async function createFolderHere() {
  const name = prompt('Nombre de la nueva carpeta:');
  if (!name) return;
  try {
    await makeFolder(childPath(state.browsePath, name));
  } catch (error) {
    alert(error instanceof AgentError
      ? 'Error al crear la carpeta. Verifica los permisos.'
      : 'Error de conexión al crear carpeta.');
    return;
  }
  loadBrowseDir(state.browsePath);
}

async function selectShownFolder() {
  const chosen = state.browsePath;
  try {
    await changeProjectRoot(chosen);
  } catch (error) {
    alert('Error al seleccionar carpeta: ' + error.message);
    return;
  }
  showFolderPicker(false);
  // "📂 Abrir Carpeta" stays: it is how the user switches projects.
  await openProject(chosen);
}

export function wireFolderPicker() {
  const modal = document.getElementById('folder-picker-modal');
  modal.setAttribute('role', 'dialog');
  modal.setAttribute('aria-modal', 'true');
  modal.setAttribute('aria-labelledby', 'folder-picker-title');
  const list = document.getElementById('folder-list');
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', 'Carpetas y archivos');
  list.tabIndex = 0;
  list.addEventListener('keydown', folderListKey);
  document.getElementById('btn-open-folder').addEventListener('click', openFolderPicker);
  document.querySelector('.empty-state-content .virko-btn').addEventListener('click', openFolderPicker);
  document.querySelectorAll('.quick-chip').forEach((chip) => {
    chip.addEventListener('click', () => openQuickFolder(chip.dataset.name));
  });
  document.getElementById('btn-back-folder').addEventListener('click', goBackFolder);
  document.getElementById('btn-cancel-folder').addEventListener('click', () => showFolderPicker(false));
  document.getElementById('btn-new-folder').addEventListener('click', createFolderHere);
  document.getElementById('btn-select-this-folder').addEventListener('click', selectShownFolder);
  document.getElementById('folder-path-input').addEventListener('keydown', goToTypedPath);
}

// Chat action links come with the page and with later messages: one listener
// for the whole page serves them all.
export function wireChatActions() {
  document.addEventListener('click', (event) => {
    const link = event.target.closest ? event.target.closest('.chat-action') : null;
    if (!link) return;
    event.preventDefault();
    if (link.getAttribute('data-action') === 'open-folder') openFolderPicker();
  });
}

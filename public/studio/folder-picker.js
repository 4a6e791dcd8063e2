// The folder picker: walks the user's folders through the agent, opens a picked
// file, and makes the chosen folder the project root.
import { AgentError, browseFolder, changeProjectRoot, fetchHome, makeFolder } from './agent-api.js';
import { loadFile } from './editor.js';
import { childPath, pathWithinRoot } from './paths.js';
import { buildProjectContext } from './project-context.js';
import { openProject } from './project-open.js';
import { state } from './state.js';

let browseHistory = [];

function showFolderPicker(shown) {
  document.getElementById('folder-picker-modal').style.display = shown ? 'flex' : 'none';
}

export async function openFolderPicker() {
  showFolderPicker(true);
  browseHistory = [];
  let home;
  try {
    home = await fetchHome();
  } catch {
    return;
  }
  state.browsePath = home.home;
  await loadBrowseDir(state.browsePath);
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
  row.append(icon + ' ', name);
  row.addEventListener('click', onClick);
  return row;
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
    list.appendChild(folderRow('⬆️', dots, () => loadBrowseDir(listing.parent)));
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
  document.getElementById('btn-open-folder').addEventListener('click', openFolderPicker);
  document.querySelector('.empty-state-content .virko-btn').addEventListener('click', openFolderPicker);
  document.querySelectorAll('.quick-chip').forEach((chip) => {
    chip.addEventListener('click', () => openQuickFolder(chip.dataset.name));
  });
  document.getElementById('btn-back-folder').addEventListener('click', goBackFolder);
  document.getElementById('btn-cancel-folder').addEventListener('click', () => showFolderPicker(false));
  document.getElementById('btn-new-folder').addEventListener('click', createFolderHere);
  document.getElementById('btn-select-this-folder').addEventListener('click', selectShownFolder);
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

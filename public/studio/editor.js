// The code editor and its tabs. Each tab keeps its own editor model (its text and
// undo history) and its view (cursor, scroll), so going back to a tab finds it as
// it was left, unsaved edits included. A tab whose text differs from the file as
// last read or saved is marked, asks before it closes, and is never overwritten by
// a newer copy on disk without the user choosing.
import { AgentError, readFileBytes } from './agent-api.js';
import { askChoice } from './choice-dialog.js';
import {
  diskText, hideChangedOnDiskNotice, markClean, markReadOnly, onMarkedClean, saveFile, showChangedOnDiskNotice,
  showFileNotice,
} from './editor-save.js';
import { languageTable } from './editor-languages.js';
import { editorOptionsOf, keptEditorSettings, onEditorSettingsChanged } from './editor-settings.js';
import { createStatusBar, updateStatusBar } from './editor-statusbar.js';
import { fileName } from './paths.js';
import { state } from './state.js';
import { tabFolderHints } from './tab-labels.js';
import { textHash } from './workspace-record.js';

// name -> language id, made from the editor library's list once it has loaded.
let languageOfName = () => 'plaintext';

// The paths that have tabs, in the order each was first opened.
export let openedFiles = [];

// path -> { model, view, readOnly, dirty, changedOnDisk }
const tabs = new Map();
const tabListeners = [];

// Told whenever tabs open, close, switch or change their unsaved state, and
// (at most once a frame) when a tab's text changes.
export function onTabsChanged(listener) {
  tabListeners.push(listener);
}

// Told with its path whenever a tab comes into view (the preview opens for a page).
const shownListeners = [];
export function onTabShown(listener) {
  shownListeners.push(listener);
}

function tabsChanged() {
  renderTabs();
  for (const listener of tabListeners) listener();
}

// A file opened while the editor library is still loading waits for it here.
let markEditorReady;
export const editorReady = new Promise((resolve) => { markEditorReady = resolve; });

function createEditor() {
  const container = document.getElementById('editor-container');
  const root = document.createElement('div');
  root.id = 'monaco-root';
  container.appendChild(root);
  // The placeholder is plain text: a script's language would load its support and
  // start its worker while the page starts, for a text nobody sees (the editor stays
  // hidden until a file opens, and each file gets the language of its own name).
  const settings = keptEditorSettings();
  const editor = monaco.editor.create(root, {
    value: '// Selecciona un archivo del explorador',
    language: 'plaintext',
    theme: 'vs-dark',
    automaticLayout: true,
    ...editorOptionsOf(settings),
    fontFamily: "'JetBrains Mono', 'Consolas', monospace",
    ariaLabel: 'Editor de código. Ctrl+M: que Tab salga del editor',
  });
  languageOfName = languageTable(monaco.languages.getLanguages());
  // The kept tab size wins over the one the library would guess from each text.
  const applyTabSize = (model, tabSize) => model.updateOptions({ tabSize, indentSize: tabSize });
  onEditorSettingsChanged((next) => {
    editor.updateOptions(editorOptionsOf(next));
    for (const model of monaco.editor.getModels()) applyTabSize(model, next.tabSize);
  });
  editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => {
    if (state.currentFilePath) saveFile(state.currentFilePath, editor.getValue());
  });
  // Any change of any tab's text, whoever made it (typing, Apply, a test).
  monaco.editor.onDidCreateModel((model) => {
    applyTabSize(model, keptEditorSettings().tabSize);
    model.onDidChangeContent(() => noteEdited(model));
    model.onDidChangeLanguage(() => updateStatusBar());
  });
  onMarkedClean((path) => updateDirty(path));
  state.editor = editor;
  const status = document.createElement('div');
  status.id = 'editor-status';
  status.className = 'editor-status';
  container.appendChild(status);
  createStatusBar(container);
  onTabsChanged(updateStatusBar);
  markEditorReady();
}

// The editor library comes through its own module loader, the page-wide require.
export function startEditor() {
  if (typeof window.require === 'function') window.require(['vs/editor/editor.main'], createEditor);
}

// Text that is not valid UTF-8 would be written back with replacement
// characters in place of its bytes, so it is shown read-only. A byte-order
// mark is kept in the text so that a save writes it back.
function decodeFileText(bytes) {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), readOnly: false };
  } catch {
    return { text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes), readOnly: true };
  }
}

function showWorkspace(open) {
  document.getElementById('empty-state-container').style.display = open ? 'none' : 'flex';
  document.getElementById('workspace-panes').style.display = open ? 'flex' : 'none';
  document.getElementById('tab-bar').style.display = open ? 'flex' : 'none';
  document.getElementById('workspace-actions').style.display = open ? 'block' : 'none';
}

// Edits are many per second while typing; the unsaved mark is worked out once a frame.
const editedModels = new Set();
let dirtyCheckSoon = false;

function noteEdited(model) {
  editedModels.add(model);
  if (dirtyCheckSoon) return;
  dirtyCheckSoon = true;
  requestAnimationFrame(() => {
    dirtyCheckSoon = false;
    const edited = [...editedModels];
    editedModels.clear();
    for (const [path, tab] of tabs) if (edited.includes(tab.model)) updateDirty(path);
    for (const listener of tabListeners) listener();
  });
}

function updateDirty(path) {
  const tab = tabs.get(path);
  if (!tab) return;
  const dirty = tab.model.getValue() !== diskText(path);
  if (dirty === tab.dirty) return;
  tab.dirty = dirty;
  tabsChanged();
}

export const hasUnsavedTab = (path) => Boolean(tabs.get(path)?.dirty);

// The text a tab holds now; undefined when the path has no tab.
export const tabText = (path) => tabs.get(path)?.model.getValue();

// { path, text, readOnly, dirty, view } of each tab, for keeping the workspace.
export function tabSnapshots() {
  if (state.currentFilePath && tabs.has(state.currentFilePath)) {
    tabs.get(state.currentFilePath).view = state.editor.saveViewState();
  }
  return openedFiles.map((path) => {
    const tab = tabs.get(path);
    return { path, text: tab.model.getValue(), readOnly: tab.readOnly, dirty: tab.dirty, view: tab.view };
  });
}

// Replaces a tab's whole text as one edit, so Ctrl+Z takes it back.
function replaceText(model, text) {
  if (model.getValue() === text) return;
  // Closes the user's open group of typing first, or Ctrl+Z would take back both.
  model.pushStackElement();
  model.pushEditOperations([], [{ range: model.getFullModelRange(), text }], () => null);
  model.pushStackElement();
}

function showTab(path) {
  const { editor } = state;
  const previous = tabs.get(state.currentFilePath);
  if (previous && state.currentFilePath !== path) previous.view = editor.saveViewState();
  const tab = tabs.get(path);
  state.currentFilePath = path;
  showWorkspace(true);
  if (editor.getModel() !== tab.model) {
    const placeholder = editor.getModel();
    editor.setModel(tab.model);
    if (placeholder && ![...tabs.values()].some((t) => t.model === placeholder)) placeholder.dispose();
    if (tab.view) editor.restoreViewState(tab.view);
  }
  editor.updateOptions({ readOnly: tab.readOnly });
  showFileNotice(tab.readOnly);
  if (tab.changedOnDisk) offerDiskChoice(path);
  tabsChanged();
  for (const listener of shownListeners) listener(path);
}

// The file on disk, or null when it cannot be read now.
async function readDisk(path) {
  try {
    return decodeFileText(await readFileBytes(path));
  } catch {
    return null;
  }
}

// A tab's file as it is on disk now: a tab without edits takes the new text (as
// an edit that Ctrl+Z takes back); a tab with edits keeps them and the user chooses.
export async function refreshTabFromDisk(path) {
  const tab = tabs.get(path);
  if (!tab) return;
  const file = await readDisk(path);
  if (!file || tabs.get(path) !== tab || file.text === diskText(path) && !tab.changedOnDisk) return;
  if (tab.model.getValue() === diskText(path)) {
    markClean(path, file.text);
    replaceText(tab.model, file.text);
    updateDirty(path);
    return;
  }
  if (file.text === tab.model.getValue()) {
    markClean(path, file.text);
    tab.changedOnDisk = false;
    updateDirty(path);
    if (path === state.currentFilePath) hideChangedOnDiskNotice();
    return;
  }
  tab.changedOnDisk = file.text;
  if (path === state.currentFilePath) offerDiskChoice(path);
}

function offerDiskChoice(path) {
  showChangedOnDiskNotice({
    takeDisk: () => {
      const tab = tabs.get(path);
      if (!tab || typeof tab.changedOnDisk !== 'string') return;
      markClean(path, tab.changedOnDisk);
      replaceText(tab.model, tab.changedOnDisk);
      tab.changedOnDisk = false;
      updateDirty(path);
    },
    keepMine: () => {
      // The disk's text becomes the one the edits are weighed against, so the next
      // save writes them over it knowingly and the tab stays marked until then.
      const tab = tabs.get(path);
      if (!tab || typeof tab.changedOnDisk !== 'string') return;
      markClean(path, tab.changedOnDisk);
      tab.changedOnDisk = false;
      updateDirty(path);
    },
  });
}

function languageOf(path, text = '') {
  return languageOfName(fileName(path), text ?? '');
}

// The language a file of this path opens in (for views beside the tabs, like a diff).
export const languageOfPath = (path) => languageOf(path);

// Opens a tab for a file (or goes to its tab). kept: { text, base, view } from a
// kept workspace: text stands for unsaved edits made over a disk text whose hash
// is base; when the disk has changed since, the user chooses.
export async function openTab(path, kept = null, { show = true } = {}) {
  if (tabs.has(path)) {
    await editorReady;
    if (!show) return true;
    showTab(path);
    refreshTabFromDisk(path);
    return true;
  }
  let file;
  try {
    file = decodeFileText(await readFileBytes(path));
  } catch (error) {
    if (kept === null) alert(error instanceof AgentError ? 'No se pudo leer' : error.message);
    // A kept edit of a file that cannot be read now still comes back.
    if (kept === null || kept.text === undefined) return false;
    file = { text: null, readOnly: false };
  }
  await editorReady;
  // Another load of the same path may have made its tab meanwhile.
  if (!tabs.has(path)) {
    const text = kept?.text ?? file.text;
    const model = monaco.editor.createModel(text, languageOf(path, text));
    if (file.text !== null) markClean(path, file.text);
    markReadOnly(path, file.readOnly);
    const diskMoved = kept?.text !== undefined && file.text !== null && file.text !== kept.text &&
      kept.base !== textHash(file.text);
    tabs.set(path, {
      model, view: kept?.view ?? null, readOnly: file.readOnly, dirty: false, changedOnDisk: diskMoved ? file.text : false,
    });
    openedFiles = [...openedFiles, path];
    updateDirty(path);
  }
  if (show || state.currentFilePath === null) showTab(path);
  else tabsChanged();
  return true;
}

export async function loadFile(path) {
  await openTab(path);
}

async function confirmClose(path) {
  const answer = await askChoice('"' + fileName(path) + '" tiene cambios sin guardar.', [
    { id: 'save', label: '💾 Guardar y cerrar' },
    { id: 'discard', label: 'Cerrar sin guardar' },
    { id: 'cancel', label: 'Cancelar' },
  ]);
  if (answer === 'save') return saveFile(path, tabs.get(path).model.getValue());
  return answer === 'discard';
}

// Closes a tab; one with unsaved edits asks first. Yields whether it closed.
export async function closeFile(path, event, { ask = true } = {}) {
  event?.stopPropagation();
  if (!tabs.has(path)) return false;
  // Without edits the tab closes at once, before this call returns.
  if (ask && hasUnsavedTab(path) && !(await confirmClose(path))) return false;
  const tab = tabs.get(path);
  if (!tab) return false;
  tabs.delete(path);
  openedFiles = openedFiles.filter((opened) => opened !== path);
  if (openedFiles.length === 0) {
    state.currentFilePath = null;
    // The editor keeps showing the last text, no longer tied to a file.
    state.editor.setModel(monaco.editor.createModel(tab.model.getValue(), tab.model.getLanguageId()));
    hideChangedOnDiskNotice();
    showWorkspace(false);
  } else if (path === state.currentFilePath) {
    showTab(openedFiles[openedFiles.length - 1]);
  }
  tab.model.dispose();
  tabsChanged();
  return true;
}

const atOrUnder = (path, entry) => path === entry || path.startsWith(entry + '/');

// An entry of the project was renamed: the tabs of it (or of files inside it) now
// name the new path and keep their text, edits, history and place.
export function renameTabs(from, to) {
  if (!openedFiles.some((path) => atOrUnder(path, from))) return;
  const moved = (path) => (atOrUnder(path, from) ? to + path.slice(from.length) : path);
  const pairs = openedFiles.filter((path) => atOrUnder(path, from)).map((path) => [path, moved(path)]);
  // The tab list first: marking a path clean draws the tabs, which must all be found.
  for (const [path, next] of pairs) {
    tabs.set(next, tabs.get(path));
    tabs.delete(path);
  }
  openedFiles = openedFiles.map(moved);
  if (state.currentFilePath !== null) state.currentFilePath = moved(state.currentFilePath);
  for (const [path, next] of pairs) {
    const tab = tabs.get(next);
    if (diskText(path) !== undefined) markClean(next, diskText(path));
    markReadOnly(next, tab.readOnly);
    const text = tab.model.getValue();
    if (languageOf(next, text) !== languageOf(path, text)) monaco.editor.setModelLanguage(tab.model, languageOf(next, text));
  }
  tabsChanged();
}

// An entry of the project was deleted: its tabs (or those of files inside it) close
// without asking, as the user has just agreed to lose what was there.
export async function closeTabsUnder(entry) {
  for (const path of openedFiles.filter((opened) => atOrUnder(opened, entry))) {
    await closeFile(path, null, { ask: false });
  }
}

// Closes every tab without asking (their edits are kept elsewhere first).
export async function closeAllTabs() {
  for (const path of [...openedFiles]) await closeFile(path, null, { ask: false });
}

function renderTabs() {
  const bar = document.getElementById('tab-bar');
  // The focus on a tab stays on that tab (or, when it closed, on the current one).
  const focusedPath = bar.contains(document.activeElement) ? document.activeElement.dataset.path : undefined;
  bar.replaceChildren();
  // Tabs of files with the same name show their folders too.
  const hints = tabFolderHints(openedFiles);
  for (const path of openedFiles) {
    const tab = document.createElement('div');
    const { dirty } = tabs.get(path);
    const current = path === state.currentFilePath;
    tab.className = 'tab' + (current ? ' active' : '') + (dirty ? ' dirty' : '');
    tab.dataset.path = path;
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(current));
    tab.tabIndex = current ? 0 : -1;
    tab.title = dirty ? path + ' (sin guardar)' : path;
    tab.appendChild(document.createTextNode('📄 ' + fileName(path)));
    if (hints.get(path)) {
      const folder = document.createElement('span');
      folder.className = 'tab-folder';
      folder.textContent = hints.get(path);
      tab.appendChild(folder);
    }
    if (dirty) {
      const mark = document.createElement('span');
      mark.className = 'tab-unsaved';
      mark.textContent = '●';
      tab.appendChild(mark);
    }
    const close = document.createElement('span');
    close.className = 'tab-close';
    close.textContent = '✕';
    // Closed from the keyboard with Delete or Ctrl+W on the tab; the mark is for the pointer.
    close.setAttribute('aria-hidden', 'true');
    close.title = 'Cerrar';
    close.addEventListener('click', (event) => closeFile(path, event));
    tab.appendChild(close);
    tab.addEventListener('click', () => loadFile(path));
    bar.appendChild(tab);
  }
  if (focusedPath === undefined) return;
  const again = [...bar.children].find((tab) => tab.dataset.path === focusedPath) ?? bar.querySelector('.tab.active');
  again?.focus();
}

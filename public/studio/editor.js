// The code editor and its tabs: opening files from the agent, closing them, and
// the workspace that shows them.
import { AgentError, readFileBytes } from './agent-api.js';
import { markClean, markReadOnly, saveFile, showFileNotice } from './editor-save.js';
import { fileExtension, fileName } from './paths.js';
import { isPreviewOpen, refreshPreview, togglePreview } from './preview.js';
import { state } from './state.js';

const EDITOR_LANGUAGES = { js: 'javascript', html: 'html', css: 'css', json: 'json', go: 'go' };

export let openedFiles = [];

// A file opened while the editor library is still loading waits for it here.
let markEditorReady;
const editorReady = new Promise((resolve) => { markEditorReady = resolve; });

function createEditor() {
  const container = document.getElementById('editor-container');
  const root = document.createElement('div');
  root.id = 'monaco-root';
  container.appendChild(root);
  const editor = monaco.editor.create(root, {
    value: '// Selecciona un archivo del explorador',
    language: 'javascript',
    theme: 'vs-dark',
    automaticLayout: true,
    minimap: { enabled: false },
    fontSize: 13,
    fontFamily: "'JetBrains Mono', 'Consolas', monospace",
  });
  editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => {
    if (state.currentFilePath) saveFile(state.currentFilePath, editor.getValue());
  });
  state.editor = editor;
  const status = document.createElement('div');
  status.id = 'editor-status';
  status.className = 'editor-status';
  container.appendChild(status);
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

export async function loadFile(path) {
  let file;
  try {
    file = decodeFileText(await readFileBytes(path));
  } catch (error) {
    alert(error instanceof AgentError ? 'No se pudo leer' : error.message);
    return;
  }
  await editorReady;
  if (!openedFiles.includes(path)) openedFiles.push(path);
  state.currentFilePath = path;
  showWorkspace(true);
  const { editor } = state;
  editor.setValue(file.text);
  markClean(path, editor.getValue());
  const extension = fileExtension(path);
  monaco.editor.setModelLanguage(editor.getModel(), EDITOR_LANGUAGES[extension] || 'plaintext');
  markReadOnly(path, file.readOnly);
  editor.updateOptions({ readOnly: file.readOnly });
  showFileNotice(file.readOnly);
  renderTabs();
  if (extension === 'html') {
    if (!isPreviewOpen) togglePreview(true);
    else refreshPreview();
  }
}

export function closeFile(path, event) {
  event.stopPropagation();
  openedFiles = openedFiles.filter((opened) => opened !== path);
  if (openedFiles.length === 0) {
    state.currentFilePath = null;
    showWorkspace(false);
    return;
  }
  if (path === state.currentFilePath) loadFile(openedFiles[openedFiles.length - 1]);
  else renderTabs();
}

function renderTabs() {
  const bar = document.getElementById('tab-bar');
  bar.replaceChildren();
  for (const path of openedFiles) {
    const tab = document.createElement('div');
    tab.className = path === state.currentFilePath ? 'tab active' : 'tab';
    tab.appendChild(document.createTextNode('📄 ' + fileName(path)));
    const close = document.createElement('span');
    close.className = 'tab-close';
    close.textContent = '✕';
    close.addEventListener('click', (event) => closeFile(path, event));
    tab.appendChild(close);
    tab.addEventListener('click', () => loadFile(path));
    bar.appendChild(tab);
  }
}

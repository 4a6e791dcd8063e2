// Ctrl+Shift+P: the studio's own commands with their keys, filtered as the user
// types; Enter or a click runs one. F1 stays the editor's own palette.
import { ADD_SELECTION_KEY, addSelectionToChat } from './chat-mentions.js';
import { openChoiceList } from './choice-list.js';
import { saveFile } from './editor-save.js';
import { changeEditorSettings, keptEditorSettings } from './editor-settings.js';
import { chooseLanguage, toggleTabFocusMode } from './editor-statusbar.js';
import { openFolderPicker } from './folder-picker.js';
import { openGitPanel } from './git-panel.js';
import { togglePreview } from './preview.js';
import { openQuickOpen } from './quick-open.js';
import { openSearchPanel } from './search-panel.js';
import { canUndoReplace, undoLastReplace } from './search-replace.js';
import { state } from './state.js';
import { closeCurrentTab, switchTab } from './tab-keys.js';
import { toggleTerminalPanel } from './terminal-panel.js';
import { newFile, newFolder } from './tree-actions.js';

const projectOpen = () => document.getElementById('workspace-panes')?.style.display !== 'none' ||
  document.querySelector('#file-tree .tree-row') !== null;

function openDetails(selector) {
  const details = document.querySelector(selector);
  if (!details) return;
  details.open = true;
  details.querySelector('input, select, button, summary')?.focus();
}

// { label, keys?, run, when? }: `when` says whether the command means anything now.
export function studioCommands() {
  return [
    { label: '📂 Abrir carpeta', run: () => openFolderPicker() },
    { label: '📄 Nuevo archivo', run: () => newFile(''), when: projectOpen },
    { label: '📁 Nueva carpeta', run: () => newFolder(''), when: projectOpen },
    { label: '🔎 Ir a un archivo', keys: 'Ctrl+P', run: () => openQuickOpen() },
    { label: '🔍 Buscar en el proyecto', keys: 'Ctrl+Shift+F', run: () => openSearchPanel() },
    { label: '🌿 Git', keys: 'Ctrl+Shift+G', run: () => openGitPanel() },
    { label: '⌨️ Terminal', keys: 'Ctrl+`', run: () => toggleTerminalPanel(), when: projectOpen },
    { label: '↩️ Deshacer el último reemplazo', run: () => undoLastReplace(), when: canUndoReplace },
    {
      label: '💾 Guardar el archivo', keys: 'Ctrl+S', when: () => Boolean(state.currentFilePath),
      run: () => saveFile(state.currentFilePath, state.editor.getValue()),
    },
    { label: '✕ Cerrar la pestaña', keys: 'Ctrl+W', run: closeCurrentTab, when: () => Boolean(state.currentFilePath) },
    { label: '➡️ Pestaña siguiente', keys: 'Ctrl+Tab', run: () => switchTab(1), when: () => Boolean(state.currentFilePath) },
    { label: '⬅️ Pestaña anterior', keys: 'Ctrl+Shift+Tab', run: () => switchTab(-1), when: () => Boolean(state.currentFilePath) },
    {
      label: '⇥ Tab en el editor: sangrar o salir del editor', keys: 'Ctrl+M', when: () => Boolean(state.currentFilePath),
      run: () => {
        toggleTabFocusMode();
        state.editor.focus();
      },
    },
    { label: '👁️ Mostrar u ocultar la vista previa', run: () => togglePreview(), when: () => Boolean(state.currentFilePath) },
    { label: '🔤 Cambiar el lenguaje del archivo', run: () => chooseLanguage(), when: () => Boolean(state.currentFilePath) },
    { label: '🗺️ Minimapa: mostrar u ocultar', run: () => changeEditorSettings({ minimap: !keptEditorSettings().minimap }) },
    { label: '↩️ Ajuste de línea: activar o desactivar', run: () => changeEditorSettings({ wordWrap: !keptEditorSettings().wordWrap }) },
    { label: '⚙️ Ajustes del editor', run: () => openDetails('.statusbar-settings'), when: () => Boolean(state.currentFilePath) },
    { label: '⚙️ Ajustes del asistente', run: () => openDetails('.assistant-settings') },
    { label: '💬 Escribir al asistente', run: () => document.getElementById('chat-input')?.focus() },
    {
      label: '✂️ Añadir la selección al chat', keys: ADD_SELECTION_KEY, run: addSelectionToChat,
      when: () => Boolean(state.editor && !state.editor.getSelection()?.isEmpty()),
    },
    {
      label: '⌨️ Comandos del editor', keys: 'F1', when: () => Boolean(state.currentFilePath),
      run: () => {
        state.editor.focus();
        state.editor.trigger('palette', 'editor.action.quickCommand', null);
      },
    },
  ];
}

export function openCommandPalette() {
  const choices = studioCommands()
    .filter((command) => !command.when || command.when())
    .map((command) => ({ label: command.label, detail: command.keys, run: command.run }));
  openChoiceList({ id: 'command-palette', label: 'Comandos del estudio', choices, emptyText: 'Ningún comando coincide' });
}

export function wireCommandPalette() {
  // On the capture path, so the editor (which has its own use for the keys) does not take them.
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'p') {
      event.preventDefault();
      event.stopPropagation();
      openCommandPalette();
    }
  }, true);
}

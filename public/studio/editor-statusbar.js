// The bar under the editor: the open file's language (a click chooses another)
// and the editor's settings (minimap, font size, tab size, word wrap), kept.
import { openChoiceList } from './choice-list.js';
import { changeEditorSettings, keptEditorSettings } from './editor-settings.js';
import { languageLabel } from './editor-languages.js';
import { state } from './state.js';

let bar = null;

function languageButton() {
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'editor-language';
  button.className = 'statusbar-item';
  button.title = 'Cambiar el lenguaje del archivo';
  button.addEventListener('click', chooseLanguage);
  return button;
}

// The languages the editor library knows, by their names.
export function chooseLanguage() {
  const model = state.editor?.getModel();
  if (!model || !state.currentFilePath) return;
  const languages = monaco.languages.getLanguages();
  const choices = languages
    .map((language) => ({ id: language.id, label: languageLabel(languages, language.id), detail: language.id }))
    .sort((a, b) => a.label.localeCompare(b.label))
    .map((choice) => ({
      label: choice.label, detail: choice.detail,
      run: () => {
        if (!model.isDisposed()) monaco.editor.setModelLanguage(model, choice.id);
        state.editor?.focus();
      },
    }));
  openChoiceList({ id: 'language-choice', label: 'Lenguaje del archivo', choices });
}

// Tab inserts a tab in the editor; the editor library's tab-focus mode (its own
// shortcut, Ctrl+M; Ctrl+Shift+M on macOS) makes Tab leave the editor instead.
// The bar shows which one holds and the shortcut; a click switches too.
const MAC = /Mac/.test(navigator.platform);
const TAB_FOCUS_KEYS = MAC ? '⌃⇧M' : 'Ctrl+M';
const TOGGLE_TAB_FOCUS = 'editor.action.toggleTabFocusMode';

// The library keeps the mode to itself (one for the page) and tells it only to its
// key bindings, as the context key below; the page follows every switch it makes.
let tabMovesFocus = false;

function readTabFocusMode() {
  if (!state.editor) return tabMovesFocus;
  // The editor library's own (unpublished) context keys: pinned at its one release.
  const known = state.editor?._contextKeyService?.getContextKeyValue?.('editorTabMovesFocus');
  return typeof known === 'boolean' ? known : tabMovesFocus;
}

export function toggleTabFocusMode() {
  state.editor?.trigger('studio', TOGGLE_TAB_FOCUS, null);
  tabMovesFocus = !tabMovesFocus;
  updateTabFocusButton();
}

function tabFocusButton() {
  const button = document.createElement('button');
  button.type = 'button';
  button.id = 'editor-tab-focus';
  button.className = 'statusbar-item';
  button.addEventListener('click', () => {
    toggleTabFocusMode();
    state.editor?.focus();
  });
  return button;
}

export function updateTabFocusButton() {
  const button = bar?.querySelector('#editor-tab-focus');
  if (!button) return;
  const moves = readTabFocusMode();
  button.textContent = (moves ? '⇥ Tab: sale del editor' : '⇥ Tab: sangría') + ' (' + TAB_FOCUS_KEYS + ')';
  button.title = moves
    ? 'Tab lleva el foco fuera del editor. ' + TAB_FOCUS_KEYS + ' para que Tab vuelva a sangrar'
    : 'Tab inserta una sangría. ' + TAB_FOCUS_KEYS + ' para que Tab saque el foco del editor';
}

function numberField(label, key, min, max) {
  const wrap = document.createElement('label');
  wrap.textContent = label + ' ';
  const input = document.createElement('input');
  input.type = 'number';
  input.min = String(min);
  input.max = String(max);
  input.id = 'editor-setting-' + key;
  input.value = String(keptEditorSettings()[key]);
  input.addEventListener('change', () => {
    input.value = String(changeEditorSettings({ [key]: Number(input.value) })[key]);
  });
  wrap.appendChild(input);
  return wrap;
}

function flagField(label, key) {
  const wrap = document.createElement('label');
  const input = document.createElement('input');
  input.type = 'checkbox';
  input.id = 'editor-setting-' + key;
  input.checked = keptEditorSettings()[key];
  input.addEventListener('change', () => changeEditorSettings({ [key]: input.checked }));
  wrap.append(input, ' ' + label);
  return wrap;
}

function settingsMenu() {
  const details = document.createElement('details');
  details.className = 'statusbar-settings';
  const summary = document.createElement('summary');
  summary.className = 'statusbar-item';
  summary.id = 'editor-settings-toggle';
  summary.textContent = '⚙️ Editor';
  const card = document.createElement('div');
  card.className = 'statusbar-settings-card';
  card.append(
    flagField('Minimapa', 'minimap'),
    flagField('Ajuste de línea', 'wordWrap'),
    numberField('Tamaño de letra', 'fontSize', 8, 40),
    numberField('Tamaño de tabulación', 'tabSize', 1, 16),
  );
  details.append(summary, card);
  return details;
}

// Shows the current tab's language (or nothing when no file is open).
export function updateStatusBar() {
  if (!bar) return;
  const model = state.editor?.getModel();
  const button = bar.querySelector('#editor-language');
  if (!model || !state.currentFilePath) {
    button.hidden = true;
    return;
  }
  button.hidden = false;
  button.textContent = languageLabel(monaco.languages.getLanguages(), model.getLanguageId());
  button.dataset.language = model.getLanguageId();
}

export function createStatusBar(container) {
  bar = document.createElement('div');
  bar.id = 'editor-statusbar';
  bar.className = 'editor-statusbar';
  bar.append(languageButton(), tabFocusButton(), settingsMenu());
  container.appendChild(bar);
  updateStatusBar();
  // The library's own shortcut, taken here so that the bar follows it.
  const keys = MAC ? monaco.KeyMod.WinCtrl | monaco.KeyMod.Shift | monaco.KeyCode.KeyM : monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyM;
  state.editor?.addCommand(keys, toggleTabFocusMode);
  updateTabFocusButton();
  // Switched some other way (the editor's command list): shown when the editor next has the focus.
  state.editor?.onDidFocusEditorText(updateTabFocusButton);
}

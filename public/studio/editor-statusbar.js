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
  bar.append(languageButton(), settingsMenu());
  container.appendChild(bar);
  updateStatusBar();
}

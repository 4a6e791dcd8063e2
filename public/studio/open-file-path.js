// The open file's path above the editor and in the window's title (marked while it
// has unsaved edits), so that files of the same name are told apart wherever the
// user looks.
import { hasUnsavedTab, onTabsChanged } from './editor.js';
import { state } from './state.js';

export function wireOpenFilePath() {
  const shown = document.getElementById('editor-path');
  const pageTitle = document.title;
  const update = () => {
    const path = state.currentFilePath;
    shown.textContent = path ?? '';
    shown.title = path ?? '';
    const title = path ? (hasUnsavedTab(path) ? '● ' : '') + path + ' — ' + pageTitle : pageTitle;
    if (document.title !== title) document.title = title;
  };
  onTabsChanged(update);
  update();
}

// The editor's tabs from the keyboard. The tab bar is one stop of Tab (the current
// tab); the arrows, Home and End move along it, Enter or Space opens the tab with
// the focus, Delete closes it. Anywhere in the studio Ctrl+W closes the current
// tab and Ctrl+Tab / Ctrl+Shift+Tab (or Ctrl+PageDown / Ctrl+PageUp) go to the next
// or the previous one. A browser window may keep Ctrl+W and Ctrl+Tab for its own
// tabs; the page gets them in an app window, and the other keys always.
import { closeFile, loadFile, openedFiles } from './editor.js';
import { state } from './state.js';

function tabKey(event) {
  const tab = event.target.closest?.('.tab');
  if (!tab || event.altKey || event.ctrlKey || event.metaKey) return;
  const all = [...document.querySelectorAll('#tab-bar .tab')];
  const at = all.indexOf(tab);
  const go = (index) => {
    event.preventDefault();
    const next = all[(index + all.length) % all.length];
    for (const other of all) other.tabIndex = other === next ? 0 : -1;
    next.focus();
  };
  if (event.key === 'ArrowRight') go(at + 1);
  else if (event.key === 'ArrowLeft') go(at - 1);
  else if (event.key === 'Home') go(0);
  else if (event.key === 'End') go(-1);
  else if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    loadFile(tab.dataset.path);
  } else if (event.key === 'Delete') {
    event.preventDefault();
    closeFile(tab.dataset.path, null);
  }
}

// step: 1 for the next tab, -1 for the one before.
export function switchTab(step) {
  if (openedFiles.length < 2) return;
  const at = openedFiles.indexOf(state.currentFilePath);
  loadFile(openedFiles[(at + step + openedFiles.length) % openedFiles.length]);
}

export function closeCurrentTab() {
  if (state.currentFilePath !== null) closeFile(state.currentFilePath, null);
}

function studioKey(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || state.currentFilePath === null) return;
  const key = event.key;
  let act = null;
  if (key.toLowerCase() === 'w' && !event.shiftKey) act = closeCurrentTab;
  else if (key === 'Tab' || key === 'PageDown' || key === 'PageUp') {
    act = () => switchTab(key === 'PageUp' || (key === 'Tab' && event.shiftKey) ? -1 : 1);
  }
  if (!act) return;
  event.preventDefault();
  event.stopPropagation();
  act();
}

export function wireTabKeys() {
  const bar = document.getElementById('tab-bar');
  bar.setAttribute('role', 'tablist');
  bar.setAttribute('aria-label', 'Archivos abiertos');
  bar.addEventListener('keydown', tabKey);
  // On the capture path, before the editor takes the keys.
  document.addEventListener('keydown', studioKey, true);
}

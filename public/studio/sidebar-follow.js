// The page follows the assistant: after it wrote files or ran a command, the
// sidebar tree is drawn again (one refresh at a time; changes meanwhile make
// one more), and the open file is reloaded unless it holds unsaved edits.
import { hasUnsavedEdits, showChangedOnDiskNotice } from './editor-save.js';
import { loadFile } from './editor.js';
import { refreshSidebarTree, treeShown } from './file-tree.js';
import { samePath } from './paths.js';
import { state } from './state.js';

let refreshing = null;
let refreshAgain = false;

export function refreshTreeSoon() {
  // Before a project folder has been chosen the sidebar draws nothing.
  if (!treeShown()) return;
  if (refreshing) {
    refreshAgain = true;
    return;
  }
  refreshing = refreshSidebarTree().finally(() => {
    refreshing = null;
    if (refreshAgain) {
      refreshAgain = false;
      refreshTreeSoon();
    }
  });
}

export function reloadIfOpen(path) {
  const open = state.currentFilePath;
  if (!open || !state.editor || !samePath(open, path)) return;
  if (hasUnsavedEdits(open, state.editor.getValue())) showChangedOnDiskNotice();
  else loadFile(open);
}

// paths: the files written; none for a command, which may have changed anything.
export function followFileChanges(paths = null) {
  refreshTreeSoon();
  if (paths) paths.forEach(reloadIfOpen);
  else if (state.currentFilePath) reloadIfOpen(state.currentFilePath);
}

// The page follows the assistant: after it wrote files or ran a command, the
// sidebar tree is drawn again (one refresh at a time; changes meanwhile make
// one more), and every tab of a changed file takes the file's new text unless it
// holds unsaved edits, where the user chooses.
import { openedFiles, refreshTabFromDisk } from './editor.js';
import { refreshSidebarTree, treeShown } from './file-tree.js';
import { samePath } from './paths.js';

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
  for (const open of openedFiles) if (samePath(open, path)) refreshTabFromDisk(open);
}

// paths: the files written; none for a command, which may have changed any file.
export function followFileChanges(paths = null) {
  refreshTreeSoon();
  if (paths) paths.forEach(reloadIfOpen);
  else openedFiles.forEach(refreshTabFromDisk);
}

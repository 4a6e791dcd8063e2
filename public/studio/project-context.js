// The project context: the first lines of the project's first files, which the
// assistant's prompt carries.
import { openTreeWorker, readFileOrError, resolvePlace } from './agent-api.js';
import { appendMsg } from './chat-view.js';
import { sidebarFirstFiles } from './file-tree.js';
import { state } from './state.js';

const PROJECT_CONTEXT_FILES = 10;
const PROJECT_CONTEXT_LINES = 50;

function firstLines(text, count) {
  return text.split('\n').slice(0, count).join('\n');
}

// The first files in the tree's order, read without the names starting with "."
// (.env and the like go to the model only when the user points at them). A worker
// reads and walks the tree, so a large project does not freeze the page; null when
// the root cannot be listed.
function firstFilesOfTree(count) {
  return new Promise((resolve) => {
    const worker = openTreeWorker({ firstFiles: count });
    const finish = (files) => {
      worker.terminate();
      resolve(files);
    };
    worker.onmessage = ({ data }) => finish(data.files || null);
    worker.onerror = () => finish(null);
  });
}

// announce: false rebuilds it without a line in the chat (a reload whose chat,
// brought back, already has one).
export async function buildProjectContext({ announce = true } = {}) {
  // When the sidebar has just begun reading the tree, its first rows name the
  // files: the tree is not read twice at once.
  let paths = await sidebarFirstFiles(PROJECT_CONTEXT_FILES);
  if (paths === undefined) paths = await firstFilesOfTree(PROJECT_CONTEXT_FILES);
  // A missing or unreadable root: keep the old context.
  if (!paths) return;
  const files = paths.map((path) => ({ path }));
  const summaries = [];
  for (const file of files) {
    try {
      // A link in the project may lead to ~/.ssh: only a file whose real place is
      // inside the project goes to the model without the user naming it.
      if (!(await resolvePlace(file.path)).inside) continue;
      const body = await readFileOrError(file.path);
      summaries.push('--- ' + file.path + ' ---\n' + firstLines(body, PROJECT_CONTEXT_LINES));
    } catch {
      // No reply for this file: it goes without a summary.
    }
  }
  state.projectContext = summaries.join('\n\n');
  if (announce) appendMsg('system', '📋 Contexto: ' + files.length + ' archivos indexados');
}

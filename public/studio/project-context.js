// The project context: the first lines of the project's first files, which the
// assistant's prompt carries.
import { fetchTree, readFileOrError } from './agent-api.js';
import { appendMsg } from './chat-view.js';
import { state } from './state.js';

const PROJECT_CONTEXT_FILES = 10;
const PROJECT_CONTEXT_LINES = 50;

export function flattenTree(nodes, result = []) {
  if (!nodes) return result;
  for (const node of nodes) {
    result.push(node);
    if (node.children) flattenTree(node.children, result);
  }
  return result;
}

function firstLines(text, count) {
  return text.split('\n').slice(0, count).join('\n');
}

export async function buildProjectContext() {
  let tree;
  try {
    tree = await fetchTree();
  } catch {
    // A missing or unreadable root: keep the old context.
    return;
  }
  const files = flattenTree(tree).filter((node) => !node.is_dir).slice(0, PROJECT_CONTEXT_FILES);
  const summaries = [];
  for (const file of files) {
    try {
      const body = await readFileOrError(file.path);
      summaries.push('--- ' + file.path + ' ---\n' + firstLines(body, PROJECT_CONTEXT_LINES));
    } catch {
      // No reply for this file: it goes without a summary.
    }
  }
  state.projectContext = summaries.join('\n\n');
  appendMsg('system', '📋 Contexto: ' + files.length + ' archivos indexados');
}

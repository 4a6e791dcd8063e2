// The sidebar's tree of the project's files; a click on a file opens it.
import { fetchTree } from './agent-api.js';
import { loadFile } from './editor.js';

export async function refreshSidebarTree() {
  // A root the agent cannot list leaves the tree as it is.
  const nodes = await fetchTree().catch(() => undefined);
  if (nodes === undefined) return;
  document.getElementById('file-tree').replaceChildren();
  for (const node of nodes || []) renderNode(node, 0);
}

function renderNode(node, depth = 0) {
  const row = document.createElement('div');
  row.className = node.is_dir ? 'tree-row folder' : 'tree-row';
  row.style.paddingLeft = depth * 15 + 10 + 'px';
  const name = document.createElement('span');
  name.className = 'tree-name';
  name.textContent = node.name;
  row.append(node.is_dir ? '📂 ' : '📄 ', name);
  if (!node.is_dir) row.addEventListener('click', () => loadFile(node.path));
  document.getElementById('file-tree').appendChild(row);
  for (const child of node.children || []) renderNode(child, depth + 1);
}

// Fetches the project's tree and parses it off the page's thread: a large
// project's reply is megabytes of JSON, and parsing or walking it on the page
// would freeze the studio while the project opens.
//
// Asked with { token, firstFiles }: with firstFiles, answers { files: [path...] },
// the first files in the tree's order; without it, answers the rows in the
// tree's order as { rows: [name, path, isDir, depth, ...] } batches, then { done }.
// Any failure answers { failed: message }.
const FIRST_BATCH = 300;  // about a screenful, so the sidebar draws at once
const BATCH = 4000;

self.onmessage = async ({ data }) => {
  let nodes;
  try {
    const headers = data.token ? { 'X-Vantrel-Token': data.token } : {};
    const reply = await fetch('/api/fs/tree', { headers });
    if (!reply.ok) throw new Error((await reply.text()).trim() || 'HTTP ' + reply.status);
    nodes = await reply.json();
  } catch (error) {
    self.postMessage({ failed: String(error?.message || error) });
    return;
  }
  if (data.firstFiles) postFirstFiles(nodes, data.firstFiles);
  else postRows(nodes);
};

// Depth-first, each folder before its children, without recursion: a deep tree
// must not overflow the stack.
function* walk(nodes) {
  const stack = [[nodes || [], 0, 0]];
  while (stack.length) {
    const top = stack[stack.length - 1];
    const [list, index, depth] = top;
    if (index >= list.length) {
      stack.pop();
      continue;
    }
    top[1] = index + 1;
    const node = list[index];
    yield [node, depth];
    if (node.children && node.children.length) stack.push([node.children, 0, depth + 1]);
  }
}

function postFirstFiles(nodes, count) {
  const files = [];
  for (const [node] of walk(nodes)) {
    if (node.is_dir) continue;
    files.push(node.path);
    if (files.length >= count) break;
  }
  self.postMessage({ files });
}

function postRows(nodes) {
  let rows = [];
  let limit = FIRST_BATCH;
  let total = 0;
  for (const [node, depth] of walk(nodes)) {
    rows.push(String(node.name), String(node.path), !!node.is_dir, depth);
    if (rows.length >= limit * 4) {
      total += rows.length / 4;
      self.postMessage({ rows });
      rows = [];
      limit = BATCH;
    }
  }
  total += rows.length / 4;
  if (rows.length) self.postMessage({ rows });
  self.postMessage({ done: true, total });
}

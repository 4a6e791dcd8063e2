// Path rules of the page: pure functions over the agent's path texts.

// A path cleaned for comparison: one separator, no "." or ".." segments, no
// trailing separator.
export function comparablePath(path) {
  const parts = [];
  for (const part of path.replace(/\\/g, '/').split('/')) {
    if (part === '.' || (part === '' && parts.length > 0)) continue;
    if (part === '..' && parts.length > 1) parts.pop();
    else parts.push(part);
  }
  return parts.join('/') || '/';
}

const DRIVE = /^[A-Za-z]:/;

// The listing names files by absolute paths, while the read endpoint resolves
// every path against the project root: a file inside the root opens by its path
// relative to the root (the same path the sidebar gives it); one outside is not
// opened, since no path the editor could use would name it.
export function pathWithinRoot(filePath, rootPath) {
  const file = comparablePath(filePath);
  const root = comparablePath(rootPath);
  const caseless = DRIVE.test(root);
  const fold = (text) => (caseless ? text.toLowerCase() : text);
  if (!root.startsWith('/') && !caseless) return null;
  const prefix = root.endsWith('/') ? root : root + '/';
  if (!fold(file).startsWith(fold(prefix))) return null;
  return file.slice(prefix.length) || null;
}

// A child of a folder shown in the picker, with one separator between them.
export function childPath(folder, name) {
  const base = folder.endsWith('/') ? folder.slice(0, -1) : folder;
  return base + '/' + name;
}

// The last segment after a forward slash: the name a tab shows.
export function fileName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// Everything after the last dot; the whole name when it has none.
export function fileExtension(path) {
  return path.slice(path.lastIndexOf('.') + 1);
}

// Two paths of the project that name the same file ("./a.js" and "a.js").
export function samePath(a, b) {
  return comparablePath(a) === comparablePath(b);
}

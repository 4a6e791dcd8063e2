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

// The assistant's paths as the agent's file routes read them. separator is the
// agent's own ("/", or "\" on Windows, which also takes "/"); the rules are
// lexical, as the agent's are: a link inside the root is not followed.
const separatorsOf = (separator) => (separator === '\\' ? /[\\/]+/ : /\/+/);

// "." segments dropped, ".." takes the segment before it (never above the top).
export function cleanAgentPath(path, separator = '/') {
  let rest = String(path);
  let volume = '';
  if (separator === '\\' && DRIVE.test(rest)) {
    volume = rest.slice(0, 2);
    rest = rest.slice(2);
  }
  const absolute = separatorsOf(separator).test(rest.charAt(0));
  const segments = [];
  for (const segment of rest.split(separatorsOf(separator))) {
    if (segment === '' || segment === '.') continue;
    if (segment !== '..') segments.push(segment);
    else if (segments.length > 0 && segments.at(-1) !== '..') segments.pop();
    else if (!absolute) segments.push('..');
  }
  const joined = volume + (absolute ? separator : '') + segments.join(separator);
  return joined || '.';
}

export function isAbsoluteAgentPath(path, separator = '/') {
  return separator === '\\' ? /^([A-Za-z]:)?[\\/]/.test(path) : path.startsWith('/');
}

// read_file and write_file: the path is always appended to the root, a leading
// separator included, as the agent's read and write routes do.
export function pathUnderRoot(root, path, separator = '/') {
  return cleanAgentPath(root + separator + path, separator);
}

// list_dir: an empty or relative path means the project root too; an absolute
// path names itself.
export function listingPath(root, path, separator = '/') {
  if (path === '') return cleanAgentPath(root, separator);
  return isAbsoluteAgentPath(path, separator) ? cleanAgentPath(path, separator) : pathUnderRoot(root, path, separator);
}

// Whether a path made by the functions above lies in the root (the root itself included).
export function insideRoot(path, root, separator = '/') {
  const fold = (text) => (separator === '\\' ? text.toLowerCase() : text);
  const target = fold(cleanAgentPath(path, separator));
  const top = fold(cleanAgentPath(root, separator));
  if (target === top) return true;
  return target.startsWith(top.endsWith(separator) ? top : top + separator);
}

// Whether any segment of a project path starts with "." (.env, .github/ci.yml):
// such files reach the assistant only when the user points at them.
export function isDotPath(path) {
  return path.startsWith('.') || path.includes('/.');
}

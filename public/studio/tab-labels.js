// What each tab shows beside its file's name: nothing when the name is the only one
// of its kind among the tabs, else as many of its folders (from the nearest up) as
// tell it from the others with that name, "./" for the project's top. No DOM here,
// so node can test it.

// paths: the tabs' project paths. Returns a Map path -> folder hint ('' for none).
export function tabFolderHints(paths) {
  const byName = new Map();
  for (const path of paths) {
    const name = path.slice(path.lastIndexOf('/') + 1);
    if (!byName.has(name)) byName.set(name, []);
    byName.get(name).push(path);
  }
  const hints = new Map();
  for (const group of byName.values()) {
    if (group.length === 1) {
      hints.set(group[0], '');
      continue;
    }
    const folders = group.map((path) => path.split('/').slice(0, -1));
    for (const [index, path] of group.entries()) {
      const own = folders[index];
      // The fewest trailing folders that no other path of the name ends with too.
      let depth = 1;
      for (; depth < own.length; depth++) {
        const tail = own.slice(-depth).join('/');
        const shared = folders.some((other, at) => at !== index && other.slice(-depth).join('/') === tail);
        if (!shared) break;
      }
      hints.set(path, own.length === 0 ? './' : own.slice(-depth).join('/'));
    }
  }
  return hints;
}

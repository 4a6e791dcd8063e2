// The projects opened lately in this browser, newest first, which the folder
// picker offers to open again in one click.
const KEY = 'vantrel.recentProjects';
const KEPT = 8;

export function recentProjects() {
  try {
    const kept = JSON.parse(localStorage.getItem(KEY));
    return Array.isArray(kept) ? kept.filter((root) => typeof root === 'string' && root) : [];
  } catch {
    return [];
  }
}

function keep(roots) {
  try {
    localStorage.setItem(KEY, JSON.stringify(roots.slice(0, KEPT)));
  } catch {
    // A full store only forgets the list.
  }
}

export function noteRecentProject(root) {
  keep([root, ...recentProjects().filter((kept) => kept !== root)]);
}

// A project that can no longer be opened (moved, deleted) leaves the list.
export function forgetRecentProject(root) {
  keep(recentProjects().filter((kept) => kept !== root));
}

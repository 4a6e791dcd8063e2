// Whether the sidebar, and so quick open, lists the names starting with "."
// (.gitignore, .env.example, .github/): on unless the user turned it off, kept in
// this browser. The agent never lists .git.
const KEY = 'vantrel.showHiddenFiles';

export const showHiddenFiles = () => localStorage.getItem(KEY) !== 'false';

export function keepShowHiddenFiles(shown) {
  try {
    localStorage.setItem(KEY, shown ? 'true' : 'false');
  } catch {
    // A full store only forgets the choice.
  }
}

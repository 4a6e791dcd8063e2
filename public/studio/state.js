// The studio's page-wide state. Modules read and write it here; the page keeps
// the same names on window (readable and assignable), since outside callers and
// the console reach them there.
export const state = {
  editor: null,
  currentFilePath: null,
  browsePath: '',
  // Shared by every request of the page and only ever appended to.
  conversationHistory: [],
  projectContext: '',
  lastSuggestedCode: null,
  // { command, output } of the assistant's last run_command, for @terminal.
  lastCommandOutput: null,
};

export function exposeStateOnWindow() {
  for (const name of Object.keys(state)) {
    Object.defineProperty(window, name, {
      configurable: true,
      enumerable: true,
      get: () => state[name],
      set: (value) => { state[name] = value; },
    });
  }
}

// The editor's own settings, kept in the browser between visits: the minimap,
// the font size, the tab size and word wrap.
const KEY = 'vantrel.editorSettings';

export const DEFAULT_EDITOR_SETTINGS = Object.freeze({ minimap: false, fontSize: 13, tabSize: 4, wordWrap: false });

// What was kept, each value checked; anything unreadable falls back to its default.
export function keptEditorSettings(stored = localStorage.getItem(KEY)) {
  let kept = {};
  try {
    kept = JSON.parse(stored ?? '{}') ?? {};
  } catch {
    kept = {};
  }
  const whole = (value, low, high, fallback) =>
    (Number.isInteger(value) && value >= low && value <= high ? value : fallback);
  const flag = (value, fallback) => (typeof value === 'boolean' ? value : fallback);
  const d = DEFAULT_EDITOR_SETTINGS;
  return {
    minimap: flag(kept.minimap, d.minimap),
    fontSize: whole(kept.fontSize, 8, 40, d.fontSize),
    tabSize: whole(kept.tabSize, 1, 16, d.tabSize),
    wordWrap: flag(kept.wordWrap, d.wordWrap),
  };
}

const listeners = [];

export function onEditorSettingsChanged(listener) {
  listeners.push(listener);
}

export function changeEditorSettings(change) {
  const next = keptEditorSettings(JSON.stringify({ ...keptEditorSettings(), ...change }));
  localStorage.setItem(KEY, JSON.stringify(next));
  for (const listener of listeners) listener(next);
  return next;
}

// The editor's options for these settings (tab size goes to each model instead).
export const editorOptionsOf = (settings) => ({
  minimap: { enabled: settings.minimap },
  fontSize: settings.fontSize,
  wordWrap: settings.wordWrap ? 'on' : 'off',
});

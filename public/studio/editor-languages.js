// Which of the editor library's languages a file opens in. The library names its
// languages with the extensions and file names each covers (its list is read, not
// copied); a few common names it has no language for go to the nearest one it has.
// A language's support is fetched by the library when a model first uses it, so
// naming one here loads nothing.

// Lower-case whole names the library's list lacks: build files whose lines are
// shell, and files of `#` comments and plain lines.
const OWN_NAMES = {
  makefile: 'shell', gnumakefile: 'shell', '.gitignore': 'shell', '.dockerignore': 'shell', '.npmignore': 'shell',
  '.gitattributes': 'shell', '.bashrc': 'shell', '.zshrc': 'shell', '.profile': 'shell', '.bash_profile': 'shell',
  '.env': 'ini', '.editorconfig': 'ini', '.gitconfig': 'ini', '.gitmodules': 'ini', '.npmrc': 'ini',
  'cmakelists.txt': 'plaintext',
};
const OWN_EXTENSIONS = { '.mk': 'shell', '.env': 'ini' };
// The library knows shell scripts by extension only.
const OWN_FIRST_LINES = [{ id: 'shell', pattern: /^#!.*\b(sh|bash|dash|zsh|ksh)\b/ }];

// languages: the library's list ({ id, extensions, filenames, filenamePatterns }).
// Yields a lookup from a file's name (and its text's start) to a language id.
export function languageTable(languages) {
  const names = new Map();
  const extensions = new Map();
  for (const language of languages) {
    for (const name of language.filenames ?? []) if (!names.has(name.toLowerCase())) names.set(name.toLowerCase(), language.id);
    for (const extension of language.extensions ?? []) {
      const key = extension.toLowerCase();
      if (!extensions.has(key)) extensions.set(key, language.id);
    }
  }
  // A script without an extension says what it is on its first line (#!/usr/bin/env python3).
  const firstLines = languages.filter((language) => language.firstLine).map((language) => {
    try {
      return { id: language.id, pattern: new RegExp(language.firstLine) };
    } catch {
      return null;
    }
  }).filter(Boolean).concat(OWN_FIRST_LINES);
  const known = new Set(languages.map((language) => language.id));
  const usable = (id) => (known.has(id) ? id : 'plaintext');
  const byName = (name) => {
    const lower = name.toLowerCase();
    if (names.has(lower)) return names.get(lower);
    if (Object.hasOwn(OWN_NAMES, lower)) return usable(OWN_NAMES[lower]);
    // Dockerfile.dev, Makefile.in: the kind is the name before the first dot.
    const stem = lower.split('.')[0];
    if (stem && names.has(stem)) return names.get(stem);
    if (stem && Object.hasOwn(OWN_NAMES, stem)) return usable(OWN_NAMES[stem]);
    // The longest extension first, so ".d.ts" or ".spec.js" would win over its tail.
    for (let dot = lower.indexOf('.', 1); dot >= 0; dot = lower.indexOf('.', dot + 1)) {
      const extension = lower.slice(dot);
      if (extensions.has(extension)) return extensions.get(extension);
      if (Object.hasOwn(OWN_EXTENSIONS, extension)) return usable(OWN_EXTENSIONS[extension]);
    }
    return 'plaintext';
  };
  return (name, text = '') => {
    const id = byName(name);
    if (id !== 'plaintext' || !text.startsWith('#!')) return id;
    const line = text.slice(0, Math.min(text.length, 200)).split('\n')[0];
    return firstLines.find((entry) => entry.pattern.test(line))?.id ?? 'plaintext';
  };
}

// The library's name for a language, for the status bar ("Python", not "python").
export function languageLabel(languages, id) {
  const language = languages.find((entry) => entry.id === id);
  return language?.aliases?.[0] ?? id;
}

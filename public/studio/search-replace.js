// The search panel's options (case, whole word, regular expression, include and
// exclude patterns) and its replace: a preview of each file's changed lines first,
// then the files written in one go; the whole replace is undone in one click (each
// file put back unless it changed again since).
import { readFileText, writeFile } from './agent-api.js';
import { hasUnsavedTab, refreshTabFromDisk, tabText } from './editor.js';
import { noteProjectChanged } from './git-status.js';
import { changedLines, matchSpans, matcherFor, replacedText } from './text-replace.js';

// The last replace: [{ path, before, after }], for its undo.
let lastReplace = null;
const undoListeners = [];

export const canUndoReplace = () => lastReplace !== null && lastReplace.length > 0;

function el(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function toggle(label, title, onChange) {
  const button = el('button', 'search-toggle', label);
  button.type = 'button';
  button.title = title;
  // The name holds the text shown, so a user who says what they see (voice control) reaches it.
  button.setAttribute('aria-label', title + ', ' + label);
  button.setAttribute('aria-pressed', 'false');
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => {
    button.setAttribute('aria-pressed', button.getAttribute('aria-pressed') === 'true' ? 'false' : 'true');
    onChange();
  });
  return button;
}

const pressed = (button) => button.getAttribute('aria-pressed') === 'true';

// Puts each file back as it was before the last replace, unless it changed since.
export async function undoLastReplace() {
  if (!canUndoReplace()) return { restored: [], skipped: [] };
  const files = lastReplace;
  lastReplace = null;
  const restored = [];
  const skipped = [];
  for (const file of files) {
    let now;
    try {
      now = await readFileText(file.path);
    } catch {
      skipped.push(file.path);
      continue;
    }
    if (now !== file.after || hasUnsavedTab(file.path)) {
      skipped.push(file.path);
      continue;
    }
    try {
      await writeFile(file.path, file.before);
      restored.push(file.path);
      await refreshTabFromDisk(file.path);
    } catch {
      skipped.push(file.path);
    }
  }
  noteProjectChanged();
  for (const listener of undoListeners) listener();
  return { restored, skipped };
}

// The bar under the search field. hooks: { query(), paths(), truncated(), searchAgain(), showPreview(node|null) }.
export function searchReplaceBar(hooks) {
  const bar = el('div', 'search-options');
  const caseToggle = toggle('Aa', 'Distinguir mayúsculas', hooks.searchAgain);
  const wordToggle = toggle('ab', 'Palabra completa', hooks.searchAgain);
  const regexToggle = toggle('.*', 'Expresión regular', hooks.searchAgain);
  caseToggle.setAttribute('aria-pressed', 'true');
  const include = el('input', 'search-glob search-include');
  include.placeholder = 'Incluir (p. ej. *.py, src/**)';
  include.setAttribute('aria-label', 'Archivos a incluir');
  const exclude = el('input', 'search-glob search-exclude');
  exclude.placeholder = 'Excluir (p. ej. dist, *.min.js)';
  exclude.setAttribute('aria-label', 'Archivos a excluir');
  for (const input of [include, exclude]) input.addEventListener('input', hooks.searchAgain);
  const replaceInput = el('input', 'search-replace-input');
  replaceInput.placeholder = 'Reemplazar por…';
  replaceInput.setAttribute('aria-label', 'Reemplazar por');
  const previewButton = el('button', 'virko-btn secondary search-preview-button', 'Vista previa');
  previewButton.type = 'button';
  const undoButton = el('button', 'virko-btn secondary search-undo-button', '↩️ Deshacer el reemplazo');
  undoButton.type = 'button';
  undoButton.hidden = !canUndoReplace();
  const note = el('div', 'search-replace-note');
  note.setAttribute('role', 'status');
  const replaceRow = el('div', 'search-replace-row');
  replaceRow.append(replaceInput, previewButton, undoButton);
  const toggles = el('div', 'search-toggles');
  toggles.append(caseToggle, wordToggle, regexToggle, include, exclude);
  bar.append(toggles, replaceRow, note);

  const options = () => ({
    caseSensitive: pressed(caseToggle), wholeWord: pressed(wordToggle), regex: pressed(regexToggle),
    include: include.value.trim(), exclude: exclude.value.trim(),
  });

  // The plan: each listed file's new text, read now (an open tab's text when it has one).
  async function plan() {
    const query = hooks.query();
    const matcher = matcherFor(query, options());
    const replacement = replaceInput.value;
    const files = [];
    const skipped = [];
    for (const path of hooks.paths()) {
      if (hasUnsavedTab(path)) {
        skipped.push(path);
        continue;
      }
      const before = tabText(path) ?? await readFileText(path);
      const { text: after, count } = replacedText(before, matcher, replacement, options());
      if (count > 0) files.push({ path, before, after, count });
    }
    // What one match alone becomes is worked out the same way, so it is kept with the plan.
    return { files, skipped, matcher, replacement, options: options() };
  }

  // After one match alone the preview stays, made again from the files as they are
  // now, and the results under it are searched again when it closes.
  let resultsStale = false;

  async function apply(files, { keepPreview = false } = {}) {
    const done = [];
    const failed = [];
    for (const file of files) {
      try {
        const now = await readFileText(file.path);
        if (now !== file.before) throw new Error('cambió desde la vista previa');
        await writeFile(file.path, file.after);
        done.push(file);
        await refreshTabFromDisk(file.path);
      } catch (error) {
        failed.push(file.path + ': ' + error.message);
      }
    }
    lastReplace = done.map(({ path, before, after }) => ({ path, before, after }));
    undoButton.hidden = !canUndoReplace();
    const total = done.reduce((sum, file) => sum + file.count, 0);
    note.textContent = `✓ ${total} reemplazos en ${done.length} archivos` + (failed.length ? '. No se cambiaron: ' + failed.join('; ') : '');
    noteProjectChanged();
    if (keepPreview) {
      resultsStale = true;
      try {
        hooks.showPreview(previewNode(await plan()));
        return;
      } catch (error) {
        note.textContent += ' ⚠️ ' + error.message;
      }
    }
    resultsStale = false;
    hooks.showPreview(null);
    hooks.searchAgain();
  }

  // The line as it is now, each match a button that replaces that match alone.
  function fromLine(file, change, lineStart, inLine, replacement, matcher, opts) {
    const from = el('del', 'replace-from');
    let at = lineStart;
    inLine.forEach((span, i) => {
      from.append(change.from.slice(at - lineStart, span.start - lineStart));
      const text = change.from.slice(span.start - lineStart, span.end - lineStart);
      const one = el('button', 'replace-match-one', text);
      one.type = 'button';
      one.title = 'Reemplazar solo esta coincidencia';
      one.setAttribute('aria-label',
        `Reemplazar solo «${text}», coincidencia ${i + 1} de ${inLine.length} de la línea ${change.line} de ${file.path}`);
      one.addEventListener('click', () => {
        const { text: after, count } = replacedText(file.before, matcher, replacement, opts, span.start);
        if (count === 1) apply([{ path: file.path, before: file.before, after, count }], { keepPreview: true });
      });
      from.append(one);
      at = span.end;
    });
    from.append(change.from.slice(at - lineStart));
    return from;
  }

  function previewNode({ files, skipped, matcher, replacement, options: opts }) {
    const box = el('div', 'replace-preview');
    box.id = 'replace-preview';
    const total = files.reduce((sum, file) => sum + file.count, 0);
    const head = el('div', 'replace-preview-head', `${total} reemplazos en ${files.length} archivos`);
    const all = el('button', 'virko-btn primary replace-all', 'Reemplazar todo');
    all.type = 'button';
    all.disabled = files.length === 0;
    all.addEventListener('click', () => apply(files));
    const cancel = el('button', 'virko-btn secondary replace-cancel', 'Cancelar');
    cancel.type = 'button';
    cancel.addEventListener('click', () => {
      hooks.showPreview(null);
      if (resultsStale) hooks.searchAgain();
      resultsStale = false;
    });
    head.append(all, cancel);
    box.appendChild(head);
    if (skipped.length) box.appendChild(el('div', 'replace-skipped', 'Se omiten (cambios sin guardar): ' + skipped.join(', ')));
    for (const file of files) {
      const section = el('section', 'replace-file');
      section.dataset.path = file.path;
      const title = el('div', 'replace-file-head');
      const one = el('button', 'virko-btn secondary replace-one', 'Reemplazar en este archivo');
      one.type = 'button';
      one.addEventListener('click', () => apply([file]));
      title.append(el('span', 'replace-file-path', `${file.path} (${file.count})`), one);
      const lines = el('ul', 'replace-lines');
      const beforeLines = file.before.split('\n');
      const sameShape = beforeLines.length === file.after.split('\n').length;
      const spans = matchSpans(file.before, matcher);
      let lineStart = 0;
      let startLine = 1;
      let next = 0;
      for (const change of changedLines(file.before, file.after, 20)) {
        for (; startLine < change.line; startLine++) lineStart += beforeLines[startLine - 1].length + 1;
        // Only matches inside the line: one across a line break is left to the file's replace.
        const lineEnd = lineStart + change.from.length;
        while (next < spans.length && spans[next].start < lineStart) next++;
        const inLine = [];
        for (; next < spans.length && spans[next].start <= lineEnd; next++) {
          if (spans[next].end <= lineEnd) inLine.push(spans[next]);
        }
        const item = el('li', 'replace-line');
        item.append(el('span', 'search-line-number', String(change.line)),
          fromLine(file, change, lineStart, inLine, replacement, matcher, opts), el('ins', 'replace-to', change.to));
        // One line alone, where the replace keeps the lines as they are numbered.
        if (sameShape) {
          const only = el('button', 'replace-line-one', '↪');
          only.type = 'button';
          only.title = 'Reemplazar solo en la línea ' + change.line;
          only.setAttribute('aria-label', `Reemplazar solo en la línea ${change.line} de ${file.path}`);
          only.addEventListener('click', () => {
            const lines = file.before.split('\n');
            lines[change.line - 1] = change.to;
            const before = file.before;
            apply([{ path: file.path, before, after: lines.join('\n'), count: 1 }]);
          });
          item.appendChild(only);
        }
        lines.appendChild(item);
      }
      section.append(title, lines);
      box.appendChild(section);
    }
    return box;
  }

  previewButton.addEventListener('click', async () => {
    note.textContent = '';
    if (!hooks.query()) return;
    if (hooks.truncated()) {
      note.textContent = 'Hay demasiados resultados para reemplazar de una vez: acota la búsqueda.';
      return;
    }
    try {
      hooks.showPreview(previewNode(await plan()));
    } catch (error) {
      note.textContent = '⚠️ ' + error.message;
    }
  });
  undoButton.addEventListener('click', async () => {
    const { restored, skipped } = await undoLastReplace();
    note.textContent = `↩️ ${restored.length} archivos restaurados` + (skipped.length ? '. Cambiaron desde entonces, no se tocaron: ' + skipped.join(', ') : '');
    hooks.searchAgain();
  });
  undoListeners.push(() => { undoButton.hidden = !canUndoReplace(); });

  return { bar, options, matcher: () => matcherFor(hooks.query(), options()) };
}

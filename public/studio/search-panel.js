// Ctrl+Shift+F: text search across the project through the agent's search route
// (the one the assistant's search tool uses). Results come grouped by file; a click
// (or Enter on the selected line) opens the file at that line. Esc closes.
import { searchProjectText } from './agent-api.js';
import { openTab } from './editor.js';
import { fileName } from './paths.js';
import { choosableItem, moveSelection, pickerFrame } from './picker-frame.js';
import { searchReplaceBar } from './search-replace.js';
import { state } from './state.js';

// Typing pauses this long before the project is searched again.
const SEARCH_DELAY_MS = 250;

let shown = null;

function close() {
  if (!shown) return;
  clearTimeout(shown.timer);
  shown.overlay.remove();
  shown = null;
}

// The line with every match of the search marked (as its options take the query).
function markedLine(text, matcher) {
  const line = document.createElement('span');
  line.className = 'search-line-text';
  let from = 0;
  if (matcher) {
    for (const found of text.matchAll(matcher)) {
      if (!found[0]) continue;
      line.append(text.slice(from, found.index));
      const mark = document.createElement('mark');
      mark.textContent = found[0];
      line.append(mark);
      from = found.index + found[0].length;
    }
  }
  line.append(text.slice(from));
  return line;
}

function note(text) {
  const item = document.createElement('li');
  item.className = 'search-note';
  item.textContent = text;
  return item;
}

function render(query, reply, elapsedMs) {
  const { list } = shown;
  list.replaceChildren();
  shown.matches = reply.matches;
  shown.truncated = reply.truncated;
  shown.selected = 0;
  let matcher = null;
  try {
    matcher = shown.replace.matcher();
  } catch {
    matcher = null;
  }
  const files = new Map();
  for (const match of reply.matches) {
    if (!files.has(match.path)) files.set(match.path, []);
    files.get(match.path).push(match);
  }
  const count = reply.matches.length;
  shown.summary.textContent = count === 0
    ? `Sin resultados (${reply.filesSearched} archivos, ${elapsedMs} ms)`
    : `${count}${reply.truncated ? '+' : ''} resultados en ${files.size} archivos (${elapsedMs} ms)` +
      (reply.truncated ? ' — se muestran los primeros ' + count : '');
  let index = 0;
  for (const [path, matches] of files) {
    const group = document.createElement('li');
    group.className = 'search-file';
    const head = document.createElement('div');
    head.className = 'search-file-head';
    const name = document.createElement('span');
    name.className = 'search-file-name';
    name.textContent = fileName(path);
    const where = document.createElement('span');
    where.className = 'search-file-path';
    where.textContent = path;
    const total = document.createElement('span');
    total.className = 'search-file-count';
    total.textContent = String(matches.length);
    head.append(name, where, total);
    const lines = document.createElement('ul');
    lines.className = 'search-lines';
    for (const match of matches) {
      const at = index;
      const item = choosableItem('search-match' + (index === 0 ? ' selected' : ''), () => choose(at));
      item.dataset.index = String(index);
      const number = document.createElement('span');
      number.className = 'search-line-number';
      number.textContent = String(match.line);
      item.append(number, markedLine(match.text, matcher));
      lines.appendChild(item);
      index += 1;
    }
    // Each file's lines are a group of the list named by the file; its head is what the eye reads.
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', path + ', ' + matches.length + ' resultados');
    head.setAttribute('aria-hidden', 'true');
    lines.setAttribute('role', 'none');
    group.append(head, lines);
    list.appendChild(group);
  }
}

async function runSearch() {
  const query = shown.input.value;
  // A preview made for another search is no longer what would be done.
  if (shown.preview) {
    shown.preview.remove();
    shown.preview = null;
    shown.list.hidden = false;
  }
  const asked = ++shown.asked;
  if (!query) {
    shown.list.replaceChildren();
    shown.summary.textContent = '';
    shown.matches = [];
    return;
  }
  shown.summary.textContent = 'Buscando…';
  const started = performance.now();
  let reply;
  try {
    reply = await searchProjectText(query, '', shown.replace.options());
  } catch (error) {
    if (!shown || shown.asked !== asked) return;
    shown.list.replaceChildren(note('No se pudo buscar: ' + error.message));
    shown.summary.textContent = '';
    shown.matches = [];
    return;
  }
  // Only the answer to what is typed now is shown.
  if (!shown || shown.asked !== asked) return;
  render(query, reply, Math.round(performance.now() - started));
}

// Opens the match's file and puts the cursor on its line, in view.
async function choose(index) {
  const match = shown?.matches[index];
  if (!match) return;
  close();
  if (!(await openTab(match.path))) return;
  const { editor } = state;
  if (state.currentFilePath !== match.path || !editor) return;
  editor.setPosition({ lineNumber: match.line, column: 1 });
  editor.revealLineInCenter(match.line);
  editor.focus();
}

function move(step) {
  shown.selected = moveSelection(shown.list, '.search-match', shown.selected, step, shown.matches.length);
}

export function openSearchPanel() {
  if (shown) {
    shown.input.select();
    return;
  }
  const summary = document.createElement('div');
  summary.className = 'search-summary';
  const searchSoon = () => {
    clearTimeout(shown.timer);
    shown.timer = setTimeout(() => {
      shown.timer = null;
      runSearch();
    }, SEARCH_DELAY_MS);
  };
  const replace = searchReplaceBar({
    query: () => shown.input.value,
    paths: () => [...new Set(shown.matches.map((match) => match.path))],
    truncated: () => shown.truncated,
    searchAgain: () => searchSoon(),
    // A preview stands in the results' place until it is done or cancelled.
    showPreview: (node) => {
      shown.preview?.remove();
      shown.preview = node;
      shown.list.hidden = node !== null;
      if (node) shown.list.after(node);
    },
  });
  const { overlay, input, list } = pickerFrame({
    overlayClass: 'search-panel', cardClass: 'search-card', inputClass: 'quick-open-input search-input',
    listClass: 'search-results', label: 'Buscar texto en el proyecto', placeholder: 'Buscar texto en el proyecto…',
    parts: [replace.bar, summary],
    onMove: move,
    onEnter: () => {
      // Enter before the pause has run the search runs it now, rather than opening an old result.
      if (shown.timer) {
        clearTimeout(shown.timer);
        shown.timer = null;
        runSearch();
      } else {
        choose(shown.selected);
      }
    },
    onEscape: close,
  });
  overlay.id = 'search-panel';
  shown = { overlay, input, summary, list, matches: [], truncated: false, selected: 0, asked: 0, timer: null, replace,
    preview: null };
  input.addEventListener('input', searchSoon);
  document.body.appendChild(overlay);
  // What is selected in the editor is the likely question.
  const selection = state.editor?.getModel()?.getValueInRange(state.editor.getSelection()) ?? '';
  if (selection && !selection.includes('\n')) {
    input.value = selection;
    input.select();
    runSearch();
  }
  input.focus();
}

export function wireSearchPanel() {
  // On the capture path, so the editor's own Ctrl+Shift+F does not take it.
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'f') {
      event.preventDefault();
      event.stopPropagation();
      openSearchPanel();
    }
  }, true);
}

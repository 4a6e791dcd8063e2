// Asking the user before the assistant acts: a card in the chat list (not a
// chat message) that shows what would happen, with Permitir and Rechazar.
// Everything on it comes from the model or the disk, so it is set as text, with
// every character that could hide or reorder it made visible; nothing of it may
// be out of sight when Permitir is pressed.
import { changeWithin, lineDiff } from './text-diff.js';
import { hasHiddenCharacters, mixedScriptLetters, setVisibleText } from './visible-text.js';

const DIFF_MARKS = { same: '  ', removed: '- ', added: '+ ' };
// A box whose end is this close to its visible bottom counts as read to the end.
const END_SLACK_PX = 2;

// A changed line longer than this is pointed out: its change is not found by eye.
const LONG_LINE = 160;
const SINGLE_LINE = { singleLine: true };

// Each removed line with the added line in its place, in runs of changed lines.
function changedPairs(rows) {
  const pairs = [];
  for (let index = 0; index < rows.length;) {
    const removed = [];
    const added = [];
    while (index < rows.length && rows[index].kind === 'removed') removed.push(index++);
    while (index < rows.length && rows[index].kind === 'added') added.push(index++);
    for (let k = 0; k < Math.min(removed.length, added.length); k++) pairs.push([removed[k], added[k]]);
    if (removed.length === 0 && added.length === 0) index++;
  }
  return pairs;
}

// The line with its changed middle (`length` characters from `start`) marked.
function markedLine(element, mark, line, start, length) {
  const piece = (text, tag) => {
    const span = document.createElement(tag);
    setVisibleText(span, text);
    return span;
  };
  const changed = piece(line.slice(start, start + length), 'mark');
  changed.className = 'diff-change';
  element.replaceChildren(piece(mark + line.slice(0, start), 'span'), changed, piece(line.slice(start + length), 'span'));
}

function diffView(before, after) {
  const view = document.createElement('pre');
  view.className = 'approval-diff';
  const rows = lineDiff(before, after);
  const lines = rows.map((row) => {
    const line = document.createElement('div');
    line.className = 'diff-' + row.kind;
    setVisibleText(line, DIFF_MARKS[row.kind] + row.line);
    return line;
  });
  const pointers = [];
  for (const [removed, added] of changedPairs(rows)) {
    const old = rows[removed].line;
    const now = rows[added].line;
    if (old.length <= LONG_LINE && now.length <= LONG_LINE) continue;
    const change = changeWithin(old, now);
    const number = rows.slice(0, added + 1).filter((row) => row.kind !== 'removed').length;
    markedLine(lines[removed], DIFF_MARKS.removed, old, change.column - 1, change.beforeLength);
    markedLine(lines[added], DIFF_MARKS.added, now, change.column - 1, change.afterLength);
    const pointer = document.createElement('div');
    pointer.className = 'approval-change';
    pointer.append('🔎 La línea ' + number + ' (de ' + now.length.toLocaleString('es') + ' caracteres) cambia en la columna ' +
      change.column.toLocaleString('es') + ': «');
    const was = document.createElement('span');
    setVisibleText(was, change.before);
    const becomes = document.createElement('span');
    setVisibleText(becomes, change.after);
    pointer.append(was, '» → «', becomes, '»');
    pointers.push(pointer);
  }
  view.append(...lines);
  return pointers.length ? [...pointers, view] : [view];
}

function textView(text, options) {
  const view = document.createElement('pre');
  view.className = 'approval-command';
  setVisibleText(view, text, options);
  return view;
}

// visiblePart: a path, shown as one line with every hidden character marked.
function cardTitle(text, visiblePart = '') {
  const title = document.createElement('div');
  title.className = 'approval-title';
  title.textContent = text;
  if (visiblePart) {
    const part = document.createElement('span');
    setVisibleText(part, visiblePart, SINGLE_LINE);
    title.append(part, ':');
  }
  return title;
}

function warning(text, visiblePart = '') {
  const line = cardTitle(text, visiblePart);
  line.classList.add('approval-warning');
  return line;
}

// The warnings a path needs: characters that hide, letters that pass for others.
function pathWarnings(path) {
  const lines = [];
  if (hasHiddenCharacters(path, SINGLE_LINE)) lines.push(warning('⚠️ La ruta lleva caracteres invisibles o de control, mostrados como ⟨U+…⟩.'));
  const mixed = mixedScriptLetters(path);
  if (mixed.length) {
    const letters = mixed.map(({ character, label, script }) => '«' + character + '» ' + label + ' (' + script + ')').join(', ');
    lines.push(warning('⚠️ La ruta mezcla letras latinas con otras que se les parecen: ' + letters + '.'));
  }
  return lines;
}

const lineCount = (view) => (view.classList.contains('approval-diff')
  ? view.childElementCount
  : view.textContent.split('\n').length - (view.textContent.endsWith('\n') ? 1 : 0));

const readToEnd = (view) => view.scrollTop + view.clientHeight >= view.scrollHeight - END_SLACK_PX;

// A box taller than the card lets it be says so and scrolls with a visible bar;
// Permitir waits until each such box has been scrolled to its end.
function holdUntilRead(card, allow) {
  const views = [...card.querySelectorAll('.approval-command, .approval-diff')]
    .filter((view) => view.scrollHeight > view.clientHeight + END_SLACK_PX);
  if (views.length === 0) return;
  const unread = new Set(views);
  allow.disabled = true;
  allow.title = 'Desplázate hasta el final para poder permitir';
  for (const view of views) {
    view.classList.add('must-scroll');
    const count = document.createElement('div');
    count.className = 'approval-length';
    count.textContent = '📜 ' + lineCount(view) + ' líneas: desplázate hasta el final para poder permitir';
    view.before(count);
    const check = () => {
      if (!readToEnd(view)) return;
      unread.delete(view);
      count.textContent = '📜 ' + lineCount(view) + ' líneas, vistas hasta el final';
      view.removeEventListener('scroll', check);
      if (unread.size === 0) {
        allow.disabled = false;
        allow.title = '';
      }
    };
    view.addEventListener('scroll', check);
  }
}

function describe(card, proposal) {
  if (proposal.kind === 'command') {
    card.append(cardTitle('⚠️ QUORVEN quiere ejecutar este comando:'), textView(proposal.command));
    if (hasHiddenCharacters(proposal.command)) card.append(warning('⚠️ El comando lleva caracteres invisibles o de control, mostrados como ⟨U+…⟩.'));
    return;
  }
  if (proposal.kind === 'read' || proposal.kind === 'listing') {
    const what = proposal.kind === 'read' ? 'leer un archivo' : 'listar una carpeta';
    card.append(cardTitle('⚠️ QUORVEN quiere ' + what + ' fuera de la carpeta del proyecto:'), textView(proposal.leadsTo, SINGLE_LINE));
    if (proposal.path !== proposal.leadsTo) card.append(cardTitle('Ruta pedida: ', proposal.path));
    card.append(...pathWarnings(proposal.path));
    return;
  }
  const verb = proposal.before === null ? 'crear' : 'modificar';
  card.append(cardTitle('⚠️ QUORVEN quiere ' + verb + ' ', proposal.path));
  if (proposal.outside) card.append(warning('🚫 Fuera de la carpeta del proyecto: ', proposal.leadsTo));
  card.append(...pathWarnings(proposal.path));
  if (proposal.note) card.append(cardTitle(proposal.note));
  card.append(...diffView(proposal.before ?? '', proposal.after));
}

// proposal: { kind: 'command', command }
//           { kind: 'write', path, leadsTo, outside, before (null: new file), after, note }
//           { kind: 'read' | 'listing', path, leadsTo } (a place outside the project root)
// Resolves true (allowed) or false (declined); signal ends the wait unanswered.
export function askApproval(proposal, signal) {
  const card = document.createElement('div');
  card.className = 'approval-card';
  card.setAttribute('role', 'group');
  card.setAttribute('aria-label', 'QUORVEN pide permiso');
  describe(card, proposal);
  const buttons = document.createElement('div');
  buttons.className = 'approval-actions';
  const allow = document.createElement('button');
  allow.className = 'virko-btn primary approval-allow';
  allow.textContent = '✅ Permitir';
  const reject = document.createElement('button');
  reject.className = 'virko-btn secondary approval-reject';
  reject.textContent = '❌ Rechazar';
  buttons.append(allow, reject);
  card.append(buttons);
  const list = document.getElementById('chat-messages');
  list.appendChild(card);
  holdUntilRead(card, allow);
  list.scrollTop = list.scrollHeight;

  return new Promise((resolve) => {
    const settle = (allowed, label) => {
      buttons.replaceChildren(cardTitle(label));
      card.classList.add('answered');
      resolve(allowed);
    };
    allow.addEventListener('click', () => settle(true, '✅ Permitido'), { once: true });
    reject.addEventListener('click', () => settle(false, '❌ Rechazado'), { once: true });
    signal?.addEventListener('abort', () => {
      buttons.replaceChildren(cardTitle('⏹️ Sin respuesta'));
      card.classList.add('answered');
    }, { once: true });
  });
}

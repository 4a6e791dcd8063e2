// Asking the user before the assistant acts: a card in the chat list (not a
// chat message) that shows what would happen, with Permitir and Rechazar.
// Everything on it comes from the model or the disk, so it is set as text, with
// every character that could hide or reorder it made visible; nothing of it may
// be out of sight when Permitir is pressed.
import { lineDiff } from './text-diff.js';
import { hasHiddenCharacters, setVisibleText } from './visible-text.js';

const DIFF_MARKS = { same: '  ', removed: '- ', added: '+ ' };
// A box whose end is this close to its visible bottom counts as read to the end.
const END_SLACK_PX = 2;

function diffView(before, after) {
  const view = document.createElement('pre');
  view.className = 'approval-diff';
  for (const row of lineDiff(before, after)) {
    const line = document.createElement('div');
    line.className = 'diff-' + row.kind;
    setVisibleText(line, DIFF_MARKS[row.kind] + row.line);
    view.appendChild(line);
  }
  return view;
}

function textView(text) {
  const view = document.createElement('pre');
  view.className = 'approval-command';
  setVisibleText(view, text);
  return view;
}

function cardTitle(text, visiblePart = '') {
  const title = document.createElement('div');
  title.className = 'approval-title';
  title.textContent = text;
  if (visiblePart) {
    const part = document.createElement('span');
    setVisibleText(part, visiblePart);
    title.append(part, ':');
  }
  return title;
}

function warning(text) {
  const line = cardTitle(text);
  line.classList.add('approval-warning');
  return line;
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
    card.append(cardTitle('⚠️ QUORVEN quiere ' + what + ' fuera de la carpeta del proyecto:'), textView(proposal.leadsTo));
    if (proposal.path !== proposal.leadsTo) card.append(cardTitle('Ruta pedida: ', proposal.path));
    return;
  }
  const verb = proposal.before === null ? 'crear' : 'modificar';
  card.append(cardTitle('⚠️ QUORVEN quiere ' + verb + ' ', proposal.path));
  if (proposal.outside) card.append(warning('🚫 Fuera de la carpeta del proyecto: ' + proposal.leadsTo));
  if (hasHiddenCharacters(proposal.path)) card.append(warning('⚠️ La ruta lleva caracteres invisibles o de control, mostrados como ⟨U+…⟩.'));
  if (proposal.note) card.append(cardTitle(proposal.note));
  card.append(diffView(proposal.before ?? '', proposal.after));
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

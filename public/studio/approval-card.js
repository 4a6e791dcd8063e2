// Asking the user before the assistant acts: a card in the chat list (not a
// chat message) that shows what would happen, with Permitir and Rechazar.
// Everything on it comes from the model or the disk, so it is set as text.
import { lineDiff } from './text-diff.js';

const DIFF_MARKS = { same: '  ', removed: '- ', added: '+ ' };

function diffView(before, after) {
  const view = document.createElement('pre');
  view.className = 'approval-diff';
  for (const row of lineDiff(before, after)) {
    const line = document.createElement('div');
    line.className = 'diff-' + row.kind;
    line.textContent = DIFF_MARKS[row.kind] + row.line;
    view.appendChild(line);
  }
  return view;
}

function textView(text) {
  const view = document.createElement('pre');
  view.className = 'approval-command';
  view.textContent = text;
  return view;
}

function cardTitle(text) {
  const title = document.createElement('div');
  title.className = 'approval-title';
  title.textContent = text;
  return title;
}

// proposal: { kind: 'command', command } or
//           { kind: 'write', path, before (null: new file), after, note }
// Resolves true (allowed) or false (declined); signal ends the wait unanswered.
export function askApproval(proposal, signal) {
  const card = document.createElement('div');
  card.className = 'approval-card';
  if (proposal.kind === 'command') {
    card.append(cardTitle('⚠️ QUORVEN quiere ejecutar este comando:'), textView(proposal.command));
  } else {
    const verb = proposal.before === null ? 'crear' : 'modificar';
    card.append(cardTitle('⚠️ QUORVEN quiere ' + verb + ' ' + proposal.path + ':'));
    if (proposal.note) card.append(cardTitle(proposal.note));
    card.append(diffView(proposal.before ?? '', proposal.after));
  }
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

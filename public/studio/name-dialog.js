import { dialogButton, dialogFrame, focusKeeper } from './choice-dialog.js';

// A small dialog of the page that asks for a name: Enter or Aceptar answers with
// the text, Esc, Cancelar or a click beside the card with null.
export function askName(question, initial = '', { confirmLabel = 'Aceptar' } = {}) {
  return new Promise((resolve) => {
    const { overlay, card, text, row } = dialogFrame(question, 'choice-dialog name-dialog', () => finish(null));
    const input = document.createElement('input');
    input.className = 'quick-open-input name-input';
    input.type = 'text';
    input.value = initial;
    input.setAttribute('aria-label', question);
    row.append(dialogButton(confirmLabel, true, () => finish(input.value)), dialogButton('Cancelar', false, () => finish(null)));
    let done = false;
    const giveFocusBack = focusKeeper();
    const finish = (answer) => {
      if (done) return;
      done = true;
      overlay.remove();
      giveFocusBack();
      resolve(answer);
    };
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        finish(input.value);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        finish(null);
      }
    });
    card.append(text, input, row);
    document.body.appendChild(overlay);
    input.focus();
    // The name without its extension is what is usually changed.
    const dot = initial.lastIndexOf('.');
    input.setSelectionRange(0, dot > 0 ? dot : initial.length);
  });
}

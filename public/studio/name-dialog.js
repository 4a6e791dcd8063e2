// A small dialog of the page that asks for a name: Enter or Aceptar answers with
// the text, Esc, Cancelar or a click beside the card with null.
export function askName(question, initial = '', { confirmLabel = 'Aceptar' } = {}) {
  return new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.className = 'modal-overlay choice-dialog name-dialog';
    overlay.setAttribute('role', 'dialog');
    overlay.setAttribute('aria-modal', 'true');
    const card = document.createElement('div');
    card.className = 'modal-card choice-card';
    const text = document.createElement('p');
    text.className = 'choice-question';
    text.textContent = question;
    const input = document.createElement('input');
    input.className = 'quick-open-input name-input';
    input.type = 'text';
    input.value = initial;
    input.setAttribute('aria-label', question);
    const row = document.createElement('div');
    row.className = 'choice-buttons';
    const ok = document.createElement('button');
    ok.className = 'virko-btn primary';
    ok.textContent = confirmLabel;
    const cancel = document.createElement('button');
    cancel.className = 'virko-btn secondary';
    cancel.textContent = 'Cancelar';
    row.append(ok, cancel);
    let done = false;
    const finish = (answer) => {
      if (done) return;
      done = true;
      overlay.remove();
      resolve(answer);
    };
    ok.addEventListener('click', () => finish(input.value));
    cancel.addEventListener('click', () => finish(null));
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
    overlay.addEventListener('click', (event) => { if (event.target === overlay) finish(null); });
    card.append(text, input, row);
    overlay.appendChild(card);
    document.body.appendChild(overlay);
    input.focus();
    // The name without its extension is what is usually changed.
    const dot = initial.lastIndexOf('.');
    input.setSelectionRange(0, dot > 0 ? dot : initial.length);
  });
}

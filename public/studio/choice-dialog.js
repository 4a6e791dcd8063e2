// A small dialog of the page that asks the user to choose: the question and one
// button per choice. Esc or a click beside the card answers null, as does a newer
// question that replaces it.
let pending = null;

// The frame both of the page's dialogs use: the question on a card over the page and
// a row for the buttons; a click beside the card calls onBeside.
let questionCount = 0;

// The element that had the focus before a dialog took it gets it back when the
// dialog goes, if it is still on the page.
export function focusKeeper() {
  const before = document.activeElement;
  return () => { if (before instanceof HTMLElement && before.isConnected) before.focus(); };
}

export function dialogFrame(question, className, onBeside) {
  const overlay = document.createElement('div');
  overlay.className = `modal-overlay ${className}`;
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  const questionId = 'dialog-question-' + ++questionCount;
  overlay.setAttribute('aria-labelledby', questionId);
  const card = document.createElement('div');
  card.className = 'modal-card choice-card';
  const text = document.createElement('p');
  text.className = 'choice-question';
  text.id = questionId;
  text.textContent = question;
  const row = document.createElement('div');
  row.className = 'choice-buttons';
  overlay.addEventListener('click', (event) => { if (event.target === overlay) onBeside(); });
  overlay.appendChild(card);
  return { overlay, card, text, row };
}

export function dialogButton(label, primary, onClick) {
  const button = document.createElement('button');
  button.className = 'virko-btn ' + (primary ? 'primary' : 'secondary');
  button.textContent = label;
  button.addEventListener('click', onClick);
  return button;
}

// choices: [{ id, label }]; resolves with the chosen id, or null.
export function askChoice(question, choices) {
  pending?.answer(null);
  return new Promise((resolve) => {
    const { overlay, card, text, row } = dialogFrame(question, 'choice-dialog', () => finish(null));
    const giveFocusBack = focusKeeper();
    const finish = (id) => {
      if (pending !== current) return;
      pending = null;
      overlay.remove();
      giveFocusBack();
      document.removeEventListener('keydown', onKey, true);
      resolve(id);
    };
    const onKey = (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      finish(null);
    };
    choices.forEach(({ id, label }, index) => {
      const button = dialogButton(label, index === 0, () => finish(id));
      button.dataset.choice = id;
      row.appendChild(button);
    });
    card.append(text, row);
    const current = { answer: finish };
    pending = current;
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    row.firstElementChild?.focus();
  });
}

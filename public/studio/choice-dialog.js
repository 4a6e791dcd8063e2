// A small dialog of the page that asks the user to choose: the question and one
// button per choice. Esc or a click beside the card answers null, as does a newer
// question that replaces it.
let pending = null;

// choices: [{ id, label }]; resolves with the chosen id, or null.
export function askChoice(question, choices) {
  pending?.answer(null);
  return new Promise((resolve) => {
    const overlay = document.createElement('div');
    overlay.className = 'modal-overlay choice-dialog';
    overlay.setAttribute('role', 'dialog');
    overlay.setAttribute('aria-modal', 'true');
    const card = document.createElement('div');
    card.className = 'modal-card choice-card';
    const text = document.createElement('p');
    text.className = 'choice-question';
    text.textContent = question;
    const row = document.createElement('div');
    row.className = 'choice-buttons';
    const finish = (id) => {
      if (pending !== current) return;
      pending = null;
      overlay.remove();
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
      const button = document.createElement('button');
      button.className = 'virko-btn ' + (index === 0 ? 'primary' : 'secondary');
      button.dataset.choice = id;
      button.textContent = label;
      button.addEventListener('click', () => finish(id));
      row.appendChild(button);
    });
    overlay.addEventListener('click', (event) => { if (event.target === overlay) finish(null); });
    card.append(text, row);
    overlay.appendChild(card);
    const current = { answer: finish };
    pending = current;
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
    row.firstElementChild?.focus();
  });
}

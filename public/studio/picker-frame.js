// The frame quick open and the text search share: an overlay with a card, a text
// field on top, a selectable list below. The arrows move the selection, Enter
// chooses, Esc or a click beside the card closes. The focus stays in the field; the
// selected row is told to assistive technology as the field's active option.

let frames = 0;

// Builds the frame (not yet on the page). `parts` are placed between the field and
// the list. onEnter, onEscape: what those keys do; onMove(step): the arrows.
export function pickerFrame({ overlayClass, cardClass, inputClass, listClass, label, placeholder, parts = [],
  onEnter, onEscape, onMove }) {
  const overlay = document.createElement('div');
  overlay.className = `modal-overlay ${overlayClass}`;
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-label', label);
  const card = document.createElement('div');
  card.className = `modal-card ${cardClass}`;
  const input = document.createElement('input');
  input.className = inputClass;
  input.type = 'text';
  input.placeholder = placeholder;
  input.setAttribute('aria-label', label);
  const list = document.createElement('ul');
  list.className = listClass;
  list.id = 'picker-list-' + ++frames;
  list.setAttribute('role', 'listbox');
  list.setAttribute('aria-label', label);
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-expanded', 'true');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-controls', list.id);
  // Whoever draws the rows marks one "selected"; the field names it.
  new MutationObserver(() => {
    const selected = list.querySelector('[role="option"].selected');
    for (const option of list.querySelectorAll('[role="option"]')) {
      option.setAttribute('aria-selected', String(option === selected));
    }
    if (selected) input.setAttribute('aria-activedescendant', selected.id);
    else input.removeAttribute('aria-activedescendant');
  }).observe(list, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
  card.append(input, ...parts, list);
  overlay.appendChild(card);
  overlay.addEventListener('mousedown', (event) => { if (event.target === overlay) onEscape(); });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      onMove(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      onEnter();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onEscape();
    }
  });
  return { overlay, input, list };
}

// Moves the selection among the list's items of `itemSelector` by step (wrapping)
// and keeps it in view; returns the new index.
export function moveSelection(list, itemSelector, selected, step, total) {
  if (!total) return selected;
  const next = (selected + step + total) % total;
  const items = list.querySelectorAll(itemSelector);
  items.forEach((item, index) => item.classList.toggle('selected', index === next));
  items[next]?.scrollIntoView({ block: 'nearest' });
  return next;
}

// A list item that chooses on click without taking the focus from the field.
let options = 0;

export function choosableItem(className, onChoose) {
  const item = document.createElement('li');
  item.className = className;
  item.id = 'picker-option-' + ++options;
  item.setAttribute('role', 'option');
  item.addEventListener('mousedown', (event) => event.preventDefault());
  item.addEventListener('click', onChoose);
  return item;
}

// A filterable list of choices in the quick-open frame: each choice has a label,
// an optional detail (a key, a path) and what choosing it does. Typing filters by
// every word of the label and detail; the arrows move, Enter chooses, Esc closes.
import { choosableItem, moveSelection, pickerFrame } from './picker-frame.js';

let shown = null;

function close() {
  if (!shown) return;
  const { overlay, restoreFocus } = shown;
  shown = null;
  overlay.remove();
  restoreFocus?.focus?.();
}

// Every word typed appears somewhere in the choice, in any order, any case.
export function choiceMatches(choice, typed) {
  const text = (choice.label + ' ' + (choice.detail ?? '')).toLowerCase();
  return typed.toLowerCase().split(/\s+/).filter(Boolean).every((word) => text.includes(word));
}

function render() {
  const { list, input, choices } = shown;
  const matching = choices.filter((choice) => choiceMatches(choice, input.value));
  shown.matching = matching;
  shown.selected = Math.min(shown.selected, Math.max(0, matching.length - 1));
  list.replaceChildren();
  if (matching.length === 0) {
    const note = document.createElement('li');
    note.className = 'quick-open-note';
    note.textContent = shown.emptyText;
    list.appendChild(note);
    return;
  }
  matching.forEach((choice, index) => {
    const item = choosableItem('quick-open-item choice-item' + (index === shown.selected ? ' selected' : ''), () => choose(index));
    item.setAttribute('role', 'option');
    const name = document.createElement('span');
    name.className = 'quick-open-name';
    name.textContent = choice.label;
    item.appendChild(name);
    if (choice.detail) {
      const detail = document.createElement('kbd');
      detail.className = 'choice-detail';
      detail.textContent = choice.detail;
      item.appendChild(detail);
    }
    list.appendChild(item);
  });
}

function choose(index) {
  const choice = shown?.matching[index];
  // The focus goes back first, so a choice that moves it (a panel's field) keeps it.
  close();
  choice?.run();
}

// Opens the list; a second call while one is shown replaces it.
export function openChoiceList({ id, label, choices, emptyText = 'Nada coincide' }) {
  const restoreFocus = shown ? shown.restoreFocus : document.activeElement;
  if (shown) {
    shown.overlay.remove();
    shown = null;
  }
  const { overlay, input, list } = pickerFrame({
    overlayClass: 'quick-open choice-list', cardClass: 'quick-open-card', inputClass: 'quick-open-input',
    listClass: 'quick-open-list', label, placeholder: label + '…',
    onMove: (step) => { shown.selected = moveSelection(shown.list, '.choice-item', shown.selected, step, shown.matching.length); },
    onEnter: () => {
      render();
      choose(shown.selected);
    },
    onEscape: close,
  });
  overlay.id = id;
  list.setAttribute('role', 'listbox');
  shown = { overlay, input, list, choices, matching: [], selected: 0, emptyText, restoreFocus };
  input.addEventListener('input', () => {
    shown.selected = 0;
    render();
  });
  document.body.appendChild(overlay);
  render();
  input.focus();
}

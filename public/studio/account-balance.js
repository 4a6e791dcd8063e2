// The balance shown in the account bar. The sign-in fills it from the balance
// service; the scripted demonstration lowers it. Both go through the value kept
// here, never through the text on the page.

let amount = null;

function amountElement() {
  return document.getElementById('balance-amount');
}

// The amount as the service gave it (a number or its text); null: not known.
export function showBalance(value) {
  amount = value;
  const element = amountElement();
  if (element) element.textContent = value === null ? '$—' : '$' + value + ' MXN';
}

export function balanceAmount() {
  return amount;
}

// Colours the amount for a moment, then gives it back the style sheet's colour.
export function flashBalance(colour, durationMs) {
  const element = amountElement();
  if (!element) return;
  element.style.color = colour;
  setTimeout(() => { element.style.color = ''; }, durationMs);
}

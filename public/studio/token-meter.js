// The chat header's meter: how full the model's window was at the last step (its
// prompt and answer tokens against the window's size, where the bridge knows it)
// and the tokens the conversation has spent so far, all as the server counted them.
let total = 0;

const grouped = (value) => value.toLocaleString('es-ES');

function meterElement() {
  return document.getElementById('token-meter');
}

// facts: an answer's { usage: { prompt, answer }, window }, or null (no counts).
export function noteUsage(facts) {
  const element = meterElement();
  const usage = facts && facts.usage;
  if (!element || !usage || usage.prompt === null || usage.answer === null) return;
  const used = usage.prompt + usage.answer;
  total += used;
  const bar = element.querySelector('meter');
  const label = element.querySelector('.token-meter-text');
  const window = facts.window;
  label.textContent = window
    ? '🪟 ' + grouped(used) + ' / ' + grouped(window) + ' · Σ ' + grouped(total)
    : '🪟 ' + grouped(used) + ' tokens · Σ ' + grouped(total);
  element.title = (window
    ? 'Último paso: ' + grouped(used) + ' de los ' + grouped(window) + ' tokens de la ventana del modelo'
    : 'Último paso: ' + grouped(used) + ' tokens (el servidor no dice el tamaño de su ventana)') +
    '. Conversación: ' + grouped(total) + ' tokens.';
  bar.hidden = !window;
  if (window) {
    bar.max = window;
    bar.value = Math.min(used, window);
    bar.high = window * 0.8;
  }
  element.hidden = false;
}

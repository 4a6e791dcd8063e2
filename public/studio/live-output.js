// A command's output as it arrives, beneath its tool line: an element of the
// chat list that is not a chat message. The screen keeps only the last lines;
// the whole output still goes to the model.
import { lastLines } from './text-diff.js';

export const LIVE_OUTPUT_LINES = 200;

export function showLiveOutput() {
  const view = document.createElement('pre');
  view.className = 'command-output';
  const list = document.getElementById('chat-messages');
  list.appendChild(view);
  let whole = '';
  return {
    element: view,
    append(piece) {
      whole += piece;
      view.textContent = lastLines(whole, LIVE_OUTPUT_LINES);
      list.scrollTop = list.scrollHeight;
    },
    finish(exitText) {
      view.classList.add(exitText ? 'failed' : 'done');
      if (exitText) {
        const line = document.createElement('div');
        line.className = 'command-exit';
        line.textContent = exitText;
        view.appendChild(line);
      }
    },
    get text() { return whole; },
  };
}

// A command's output as it arrives, beneath its tool line: an element of the
// chat list that is not a chat message. The screen keeps only the last lines;
// the whole output still goes to the model.
import { lastLines } from './text-diff.js';

export const LIVE_OUTPUT_LINES = 200;

// The box keeps its own height however full the chat is, follows the end of
// the output, and its exit line sits below the scrolling text, never inside it.
export function showLiveOutput() {
  const view = document.createElement('div');
  view.className = 'command-output';
  const text = document.createElement('pre');
  text.className = 'command-output-text';
  view.appendChild(text);
  const list = document.getElementById('chat-messages');
  list.appendChild(view);
  let whole = '';
  return {
    element: view,
    append(piece) {
      whole += piece;
      text.textContent = lastLines(whole, LIVE_OUTPUT_LINES);
      text.scrollTop = text.scrollHeight;
      list.scrollTop = list.scrollHeight;
    },
    finish(exitText) {
      view.classList.add(exitText ? 'failed' : 'done');
      if (exitText) {
        const line = document.createElement('div');
        line.className = 'command-exit';
        line.textContent = exitText;
        view.appendChild(line);
        list.scrollTop = list.scrollHeight;
      }
    },
    get text() { return whole; },
  };
}

// The model's answer as it is written: one message at the end of the chat that
// shows the text so far, rendered and sanitised as every message is. It is taken
// away when the reply is complete; the loop then posts what the reply is (the
// answer, or the tool line of the call it makes).
import { renderChatMarkup, scrollChatToEnd } from './chat-view.js';

// Rendering the whole text on every piece would cost the square of its length.
const RENDER_EVERY_MS = 60;

// A tool call is the loop's to show (as its tool line), not text for the user.
export function textBeforeToolCall(text) {
  const call = text.indexOf('<tool_call>');
  return call < 0 ? text : text.slice(0, call);
}

function shownPart(text) {
  const before = textBeforeToolCall(text);
  return before === text ? text : before + '\n\n🛠️ …';
}

export function openLiveAnswer() {
  let element = null;
  let latest = '';
  let timer = null;
  let removed = false;
  const render = () => {
    timer = null;
    if (!element) {
      element = document.createElement('div');
      element.className = 'msg assistant live-answer';
      // The chat is a live log: the finished answer is what is read out, once, not each piece.
      element.setAttribute('aria-hidden', 'true');
      document.getElementById('chat-messages').appendChild(element);
    }
    renderChatMarkup(element, shownPart(latest), { whole: false });
    scrollChatToEnd();
  };
  return {
    // The whole text written so far.
    text: () => latest,
    show(text) {
      // A piece that was on its way when the answer was taken away draws nothing.
      if (removed) return;
      latest = text;
      if (timer === null) timer = setTimeout(render, element ? RENDER_EVERY_MS : 0);
    },
    remove() {
      removed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (element) element.remove();
      element = null;
    },
  };
}

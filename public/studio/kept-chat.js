// The chat's messages as the browser keeps them for a project, and putting them
// back. They are kept as they were shown (already sanitised), and pass the
// sanitiser again on the way back: what the browser's storage hands back is not
// trusted to be what was written.
const ROLES = ['user', 'assistant', 'system'];
const SANITIZER_OPTIONS = {
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option'],
  FORBID_ATTR: ['style', 'id'],
  RETURN_DOM_FRAGMENT: true,
};

const roleOf = (element) => ROLES.find((role) => element.classList.contains(role));

// [{ role, html }] of the messages shown, without the transient "thinking" lines
// and an answer still being written.
export function savedMessages() {
  return [...document.querySelectorAll('#chat-messages > .msg:not(.live-answer)')]
    .filter((message) => roleOf(message) && !message.querySelector('[id^="loading-"]'))
    .map((message) => ({ role: roleOf(message), html: message.innerHTML }));
}

export function restoreMessages(messages) {
  const list = document.getElementById('chat-messages');
  const elements = [];
  for (const { role, html } of messages) {
    if (!ROLES.includes(role) || typeof html !== 'string') continue;
    const message = document.createElement('div');
    message.className = 'msg ' + role;
    if (typeof DOMPurify !== 'undefined' && DOMPurify.isSupported) message.replaceChildren(DOMPurify.sanitize(html, SANITIZER_OPTIONS));
    else message.textContent = new DOMParser().parseFromString(html, 'text/html').body.textContent;
    elements.push(message);
  }
  list.replaceChildren(...elements);
  list.scrollTop = list.scrollHeight;
}

// How messages appear in the chat panel. appendMsg is the one way every part of
// the studio posts to the user.

// Model replies are untrusted: the parsed markup only ever reaches the page
// through the sanitiser, which also drops style sheets, style attributes and form
// controls, so a reply cannot restyle or overlay the studio. Without the
// sanitiser the text is shown as plain text rather than risk live markup.
const CHAT_SANITIZER_OPTIONS = {
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option'],
  FORBID_ATTR: ['style'],
  RETURN_DOM_FRAGMENT: true,
};

const LINK_ATTRIBUTES = ['href', 'xlink:href'];
const LOOPBACK_NAMES = ['localhost', '127.0.0.1', '[::1]'];

// The agent answers its own endpoints on every loopback name of this port.
function pointsIntoAgentApi(value) {
  let target;
  try {
    target = new URL(value, document.baseURI);
  } catch {
    return false;
  }
  const page = window.location;
  const sameAgent = target.origin === page.origin ||
    (target.protocol === page.protocol && target.port === page.port && LOOPBACK_NAMES.includes(target.hostname));
  return sameAgent && /^\/api(\/|$)/i.test(target.pathname);
}

// A link into the agent's endpoints would open a file of the project as a page
// of the agent's own origin with one click, so such links keep their text only.
function dropAgentLinks(node) {
  if (!node.getAttribute) return;
  for (const name of LINK_ATTRIBUTES) {
    const value = node.getAttribute(name);
    if (value !== null && pointsIntoAgentApi(value)) node.removeAttribute(name);
  }
}

let hookInstalled = false;

function renderChatMarkup(element, text) {
  const source = String(text);
  const markup = typeof marked !== 'undefined' ? marked.parse(source) : source.replace(/\n/g, '<br>');
  if (typeof DOMPurify === 'undefined' || !DOMPurify.isSupported) {
    element.textContent = source;
    return;
  }
  if (!hookInstalled) {
    DOMPurify.addHook('afterSanitizeAttributes', dropAgentLinks);
    hookInstalled = true;
  }
  const fragment = DOMPurify.sanitize(markup, CHAT_SANITIZER_OPTIONS);
  // An id the page already uses (chat-input, btn-send...) would shadow the real
  // element for getElementById, so a message never brings one.
  fragment.querySelectorAll('[id]').forEach((node) => {
    if (document.getElementById(node.id)) node.removeAttribute('id');
  });
  element.replaceChildren(fragment);
}

// Posts a message and returns its element, for messages that are taken back.
export function postChatMessage(role, text) {
  const message = document.createElement('div');
  message.className = 'msg ' + role;
  renderChatMarkup(message, text);
  const list = document.getElementById('chat-messages');
  list.appendChild(message);
  list.scrollTop = list.scrollHeight;
  return message;
}

export function appendMsg(role, text) {
  postChatMessage(role, text);
}

export function setApplyEnabled(enabled) {
  const button = document.getElementById('btn-apply');
  if (button) button.disabled = !enabled;
}

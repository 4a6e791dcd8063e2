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

// Attributes through which an element fetches something on its own, without a
// click: an image, a poster, a frame, a background, an SVG reference.
const LOADING_ATTRIBUTES = new Set(['src', 'srcset', 'poster', 'background', 'data', 'lowsrc', 'dynsrc', 'imagesrcset', 'ping', 'longdesc', 'action', 'formaction']);
const LINK_ELEMENTS = new Set(['a', 'area']);
const MEDIA_WORDS = { img: 'imagen', video: 'vídeo', audio: 'audio' };

function webAddress(value) {
  try {
    const url = new URL(value, document.baseURI);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

// What stands in for a picture, a video or a sound the reply names: its text,
// and a link to it (where it leads is shown) that the user may choose to open.
function mediaStandIn(element, address) {
  const owner = element.ownerDocument;
  const word = MEDIA_WORDS[element.localName];
  const label = (element.getAttribute('alt') || element.getAttribute('title') || '').trim() || word;
  const url = address === null ? null : webAddress(address);
  if (url === null || pointsIntoAgentApi(url.href)) {
    const text = owner.createElement('span');
    text.className = 'reply-image-link';
    text.textContent = '[' + label + ']';
    return text;
  }
  const link = owner.createElement('a');
  link.className = 'reply-image-link';
  link.href = url.href;
  link.target = '_blank';
  link.rel = 'noopener noreferrer';
  link.title = url.href;
  link.textContent = label + ' (' + word + ' de ' + url.host + ')';
  return link;
}

// Nothing a reply names is fetched unless the user clicks it: loading
// attributes go, and images, videos and sounds become links. This runs on the
// sanitiser's inert copy, before any node reaches the page.
function keepRepliesFromLoading(fragment) {
  for (const element of [...fragment.querySelectorAll('*')]) {
    const name = element.localName.toLowerCase();
    let address = null;
    for (const attribute of [...element.attributes]) {
      const attributeName = attribute.name.toLowerCase();
      const reference = attributeName === 'href' || attributeName.endsWith(':href');
      if (!LOADING_ATTRIBUTES.has(attributeName) && !(reference && !LINK_ELEMENTS.has(name))) continue;
      if (attributeName === 'src' && address === null) address = attribute.value;
      element.removeAttribute(attribute.name);
    }
    if (name === 'video' || name === 'audio') {
      const source = element.querySelector('source[src]');
      if (address === null && source) address = source.getAttribute('src');
    }
    if (MEDIA_WORDS[name]) element.replaceWith(mediaStandIn(element, address));
    // What only ever feeds a picture or a video goes; a picture leaves its own image's stand-in.
    else if (name === 'source' || name === 'track') element.remove();
    else if (name === 'picture') element.replaceWith(...element.childNodes);
  }
}

let hookInstalled = false;

export function renderChatMarkup(element, text) {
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
  keepRepliesFromLoading(fragment);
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

// A line of plain text right below a message, outside it (the message's own text
// stays as it was written): which model wrote an answer.
export function noteUnder(message, className, text) {
  const note = document.createElement('div');
  note.className = className;
  note.textContent = text;
  message.after(note);
  return note;
}

export function scrollChatToEnd() {
  const list = document.getElementById('chat-messages');
  list.scrollTop = list.scrollHeight;
}

export function setApplyEnabled(enabled) {
  const button = document.getElementById('btn-apply');
  if (button) button.disabled = !enabled;
}

// How messages appear in the chat panel. appendMsg is the one way every part of
// the studio posts to the user.
import { readReply } from './reply-bounds.js';
import { entryOf, noteShown } from './shown-messages.js';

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

// A value that names something to fetch through CSS's url() (an SVG fill,
// filter, mask, clip-path or marker), however its escapes spell it. Text a
// person reads (a title, an alt text) fetches nothing and stays.
const CSS_REFERENCE = /url\s*\(/i;
const READ_ATTRIBUTES = new Set(['title', 'alt', 'href', 'xlink:href', 'class']);

function cssUnescaped(value) {
  return value.replace(/\\([0-9a-f]{1,6})\s?|\\(.)/gis, (_, hex, character) => {
    if (character !== undefined) return character;
    const code = parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : '';
  });
}

const fetchesThroughCss = (name, value) => !READ_ATTRIBUTES.has(name) && !name.startsWith('aria-') &&
  CSS_REFERENCE.test(cssUnescaped(value));

// The classes the parser gives code blocks; any other class is the studio's own
// (its cards, tool lines and notes), which a reply must not put on.
const REPLY_CLASS = /^language-[\w+#.-]{1,40}$/;

function keepOwnClasses(element) {
  if (!element.hasAttribute('class')) return;
  const kept = [...element.classList].filter((name) => REPLY_CLASS.test(name));
  if (kept.length) element.setAttribute('class', kept.join(' '));
  else element.removeAttribute('class');
}

// A link whose text is not its own address says where it really leads, right
// after its text: "página segura" could lead anywhere.
function showLinkAddress(link) {
  const href = link.getAttribute('href');
  if (href === null) return;
  const url = webAddress(href);
  const shown = url ? url.host : href;
  const text = link.textContent.trim();
  const sameAddress = url && [url.href, url.href.replace(/\/$/, ''), url.host + url.pathname.replace(/\/$/, ''), url.host].includes(text);
  if (sameAddress || text === href) return;
  const address = link.ownerDocument.createElement('span');
  address.className = 'reply-link-address';
  address.textContent = ' (→ ' + (shown.length > 80 ? shown.slice(0, 80) + '…' : shown) + ')';
  link.after(address);
}

// Nothing a reply names is fetched unless the user clicks it: loading
// attributes go, and images, videos and sounds become links. This runs on the
// sanitiser's inert copy, before any node reaches the page.
function keepRepliesFromLoading(fragment) {
  for (const element of [...fragment.querySelectorAll('*')]) {
    const name = element.localName.toLowerCase();
    keepOwnClasses(element);
    let address = null;
    for (const attribute of [...element.attributes]) {
      const attributeName = attribute.name.toLowerCase();
      const reference = attributeName === 'href' || attributeName.endsWith(':href');
      if (fetchesThroughCss(attributeName, attribute.value)) {
        element.removeAttribute(attribute.name);
        continue;
      }
      if (!LOADING_ATTRIBUTES.has(attributeName) && !(reference && !LINK_ELEMENTS.has(name))) continue;
      if (attributeName === 'src' && address === null) address = attribute.value;
      element.removeAttribute(attribute.name);
    }
    if (name === 'video' || name === 'audio') {
      const source = element.querySelector('source[src]');
      if (address === null && source) address = source.getAttribute('src');
    }
    if (LINK_ELEMENTS.has(name) && name === 'a') showLinkAddress(element);
    if (MEDIA_WORDS[name]) element.replaceWith(mediaStandIn(element, address));
    // What only ever feeds a picture or a video goes; a picture leaves its own image's stand-in.
    else if (name === 'source' || name === 'track') element.remove();
    else if (name === 'picture') element.replaceWith(...element.childNodes);
  }
}

let hookInstalled = false;

// The part of a reply past what is read as Markdown is plain text, added to the
// message in slices, each in a block of its own (a new block is laid out alone,
// and one out of sight not at all), a few milliseconds of the page's thread at
// a time: a reply of the bridge's full size neither freezes the page nor loses
// any of its text.
const PLAIN_SLICE_CHARS = 16 * 1024;
const SLICE_BUDGET_MS = 8;
const CUT_REASONS = {
  size: 'la respuesta es demasiado larga para darle formato',
  nesting: 'la respuesta anida más de lo que se muestra con formato',
  elements: 'la respuesta tiene demasiados elementos para darles formato',
  inline: 'un párrafo de la respuesta es demasiado largo o costoso para darle formato',
  parser: 'el formato de la respuesta no se pudo leer',
};

function sliceEnd(text, from) {
  let end = Math.min(text.length, from + PLAIN_SLICE_CHARS);
  const code = text.charCodeAt(end - 1);
  if (end < text.length && code >= 0xd800 && code <= 0xdbff) end -= 1;
  return end;
}

function appendPlainRest(element, text, from, reason, { whole }) {
  const note = document.createElement('div');
  note.className = 'reply-plain-note';
  const count = (text.length - from).toLocaleString('es');
  note.textContent = whole
    ? '✂️ Lo que sigue (' + count + ' caracteres) se muestra como texto sin formato: ' + CUT_REASONS[reason] + '.'
    : '✂️ … ' + count + ' caracteres más, que se mostrarán como texto sin formato.';
  element.append(note);
  if (!whole) return;
  const rest = document.createElement('div');
  rest.className = 'reply-plain';
  element.append(rest);
  let at = from;
  const step = () => {
    const until = performance.now() + SLICE_BUDGET_MS;
    do {
      const piece = document.createElement('div');
      piece.className = 'reply-plain-piece';
      const end = sliceEnd(text, at);
      piece.textContent = text.slice(at, end);
      rest.append(piece);
      at = end;
    } while (at < text.length && performance.now() < until);
    if (at < text.length) setTimeout(step, 0);
    else rest.dataset.complete = 'true';
  };
  step();
}

function sanitizedFragment(markup) {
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
  return fragment;
}

// whole: false for an answer still being written, which shows only its Markdown
// part and says how much more there is.
export function renderChatMarkup(element, text, { whole = true } = {}) {
  const source = String(text);
  if (typeof DOMPurify === 'undefined' || !DOMPurify.isSupported) {
    element.textContent = source;
    return;
  }
  const { markdown, tokens, ...reading } = readReply(source);
  let { plainFrom, reason } = reading;
  let markup = '';
  if (typeof marked === 'undefined') {
    markup = markdown.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/\n/g, '<br>');
  } else if (tokens !== null) {
    try {
      markup = marked.parser(tokens);
    } catch {
      // The parser's own stack overflowed: the text is still shown, as it is.
      plainFrom = 0;
      reason = 'parser';
    }
  }
  element.replaceChildren(plainFrom === 0 ? '' : sanitizedFragment(markup));
  if (plainFrom < source.length) appendPlainRest(element, source, plainFrom, reason, { whole });
}

// Posts a message and returns its element, for messages that are taken back.
// soon: the message takes its place now and is drawn in the next task, so that what
// the caller starts next (a step's request) goes out first.
export function postChatMessage(role, text, { soon = false } = {}) {
  const message = document.createElement('div');
  message.className = 'msg ' + role;
  noteShown(message, { role, text: String(text) });
  const list = document.getElementById('chat-messages');
  if (!soon) renderChatMarkup(message, text);
  list.appendChild(message);
  if (!soon) {
    list.scrollTop = list.scrollHeight;
    return message;
  }
  setTimeout(() => {
    renderChatMarkup(message, text);
    list.scrollTop = list.scrollHeight;
  }, 0);
  return message;
}

// An answer the user stopped keeps what it had, marked unfinished inside the message.
export function markStopped(answer) {
  answer.classList.add('stopped-answer');
  const mark = document.createElement('div');
  mark.className = 'answer-stopped';
  mark.textContent = '⏹️ Respuesta detenida: quedó a medias';
  answer.append(mark);
  const entry = entryOf(answer);
  if (entry) entry.stopped = true;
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
  const entry = entryOf(message);
  if (entry) entry.note = { className, text: String(text) };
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

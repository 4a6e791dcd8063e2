// The terminal panel under the editor (Ctrl+`, or "⌨️ Terminal"): tabs, each a shell
// on a pseudo-terminal of the agent's, drawn by the terminal emulator the studio
// carries (its DOM renderer, in screen-reader mode, so its text is the page's text).
// A reload finds the shells again: their ids are kept for this tab of the browser,
// and the agent keeps each shell for a while with what it printed meanwhile.
import { openAgentSocket } from './agent-api.js';
import { noteProjectChanged } from './git-status.js';

const KEPT_KEY = 'vantrel.terminals';
const FONT_SIZE = 13;

let emulator = null;  // the emulator's module, loaded when a terminal first opens
let panel = null;
const tabs = [];      // { id, term, socket, element, tab, ended }
let active = null;

async function loadEmulator() {
  if (emulator) return emulator;
  const carried = window.vantrelCarriedUrl ?? ((url) => url);
  const style = document.createElement('link');
  style.rel = 'stylesheet';
  style.href = carried('/vendor/xterm/xterm.css');
  document.head.appendChild(style);
  emulator = await import(carried('/vendor/xterm/xterm.mjs'));
  return emulator;
}

function keepIds() {
  sessionStorage.setItem(KEPT_KEY, JSON.stringify(tabs.filter((t) => t.id && !t.ended).map((t) => t.id)));
}

function el(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function buildPanel() {
  panel = el('section', 'terminal-panel');
  panel.id = 'terminal-panel';
  panel.setAttribute('aria-label', 'Terminal');
  const bar = el('div', 'terminal-bar');
  const list = el('div', 'terminal-tabs');
  list.setAttribute('role', 'tablist');
  const add = el('button', 'terminal-add', '+');
  add.type = 'button';
  add.title = 'Nuevo terminal';
  add.setAttribute('aria-label', 'Nuevo terminal');
  add.addEventListener('click', () => newTerminal());
  const hide = el('button', 'terminal-hide', '▾');
  hide.type = 'button';
  hide.title = 'Ocultar el panel (Ctrl+`)';
  hide.setAttribute('aria-label', 'Ocultar el panel de terminales');
  hide.addEventListener('click', () => showPanel(false));
  bar.append(list, add, hide);
  const screens = el('div', 'terminal-screens');
  panel.append(bar, screens);
  const main = document.querySelector('main.workspace');
  main.appendChild(panel);
  new ResizeObserver(() => fitActive()).observe(screens);
}

// Columns and rows that fit the panel, from the size of one character cell.
function fit(entry) {
  const screen = entry.element;
  if (!screen.clientWidth || !screen.clientHeight) return;
  const probe = el('span', '', 'W'.repeat(10));
  probe.style.cssText = `position:absolute;visibility:hidden;font-family:${entry.term.options.fontFamily};font-size:${FONT_SIZE}px;white-space:pre`;
  document.body.appendChild(probe);
  const cell = probe.getBoundingClientRect();
  probe.remove();
  const cols = Math.max(10, Math.floor((screen.clientWidth - 8) / (cell.width / 10)));
  const rows = Math.max(3, Math.floor((screen.clientHeight - 4) / Math.ceil(cell.height * 1.0)));
  if (cols === entry.term.cols && rows === entry.term.rows) return;
  entry.term.resize(cols, rows);
}

function fitActive() {
  if (active) fit(active);
}

function select(entry) {
  active = entry;
  for (const each of tabs) {
    each.element.hidden = each !== entry;
    each.tab.classList.toggle('active', each === entry);
    each.tab.setAttribute('aria-selected', each === entry ? 'true' : 'false');
  }
  fitActive();
  entry.term.focus();
}

function closeTab(entry) {
  entry.closing = true;
  // Closing the tab ends its shell: the agent keeps only shells a page may come back to.
  if (entry.socket.readyState === WebSocket.OPEN) entry.socket.send(JSON.stringify({ type: 'input', data: 'exit\r' }));
  entry.socket.close();
  entry.term.dispose();
  entry.element.remove();
  entry.tab.remove();
  tabs.splice(tabs.indexOf(entry), 1);
  keepIds();
  if (active === entry) {
    active = null;
    if (tabs.length) select(tabs[tabs.length - 1]);
    else showPanel(false);
  }
}

let activityTimer = null;
// What the user does in a terminal may change the project's files (and its git state).
function noteActivity() {
  clearTimeout(activityTimer);
  activityTimer = setTimeout(noteProjectChanged, 1000);
}

async function newTerminal(id = null) {
  const { Terminal } = await loadEmulator();
  if (!panel) buildPanel();
  showPanel(true);
  const element = el('div', 'terminal-screen');
  panel.querySelector('.terminal-screens').appendChild(element);
  const term = new Terminal({
    fontSize: FONT_SIZE, fontFamily: "'JetBrains Mono', Consolas, monospace", screenReaderMode: true,
    cursorBlink: true, scrollback: 5000, theme: { background: '#101318' },
  });
  term.open(element);
  const tab = el('button', 'terminal-tab', 'Terminal ' + (tabs.length + 1));
  tab.type = 'button';
  tab.setAttribute('role', 'tab');
  const close = el('span', 'terminal-tab-close', '✕');
  close.title = 'Cerrar el terminal';
  tab.appendChild(close);
  panel.querySelector('.terminal-tabs').appendChild(tab);
  const entry = { id, term, element, tab, socket: null, ended: false, closing: false };
  tabs.push(entry);
  tab.addEventListener('click', (event) => {
    if (event.target === close) closeTab(entry);
    else select(entry);
  });
  select(entry);
  const query = new URLSearchParams({ cols: String(term.cols), rows: String(term.rows) });
  if (id) query.set('id', id);
  const socket = openAgentSocket('/api/terminal/socket?' + query);
  socket.binaryType = 'arraybuffer';
  entry.socket = socket;
  socket.addEventListener('message', ({ data }) => {
    if (typeof data !== 'string') {
      term.write(new Uint8Array(data));
      return;
    }
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (message.type === 'ready') {
      entry.id = message.id;
      keepIds();
      fit(entry);
      socket.send(JSON.stringify({ type: 'resize', cols: term.cols, rows: term.rows }));
    } else if (message.type === 'exit') {
      entry.ended = true;
      keepIds();
      term.write('\r\n[terminado: ' + message.exit + ']\r\n');
    } else if (message.type === 'gone') {
      entry.ended = true;
      keepIds();
      term.write('[este terminal ya no existe]\r\n');
    } else if (message.type === 'refused') {
      entry.ended = true;
      term.write('[no se pudo abrir: ' + message.reason + ']\r\n');
    }
  });
  socket.addEventListener('close', () => {
    if (!entry.ended && !entry.closing) term.write('\r\n[desconectado del agente]\r\n');
  });
  term.onData((data) => {
    if (socket.readyState !== WebSocket.OPEN) return;
    socket.send(JSON.stringify({ type: 'input', data }));
    if (data.includes('\r')) noteActivity();
  });
  term.onResize(({ cols, rows }) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: 'resize', cols, rows }));
  });
  return entry;
}

function showPanel(shown) {
  if (!panel) return;
  panel.hidden = !shown;
  if (shown) {
    fitActive();
    active?.term.focus();
  }
}

// The shown tab's last `count` lines as text (what the screen shows, its colours and
// cursor moves already applied), with its name; null without an open shell.
export function shownTerminalText(count = 200) {
  if (!active || !panel || panel.hidden) return null;
  const buffer = active.term.buffer.active;
  const lines = [];
  for (let row = Math.max(0, buffer.length - count); row < buffer.length; row++) {
    lines.push(buffer.getLine(row)?.translateToString(true) ?? '');
  }
  while (lines.length && !lines[lines.length - 1].trim()) lines.pop();
  return { name: active.tab.firstChild.textContent, text: lines.join('\n') };
}

export async function toggleTerminalPanel() {
  if (panel && !panel.hidden) {
    showPanel(false);
    return;
  }
  if (tabs.length === 0) await newTerminal();
  else showPanel(true);
}

export function wireTerminalPanel() {
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey && !event.shiftKey && !event.altKey && (event.key === '`' || event.code === 'Backquote')) {
      event.preventDefault();
      event.stopPropagation();
      toggleTerminalPanel();
    }
  }, true);
  const actions = document.getElementById('workspace-actions');
  if (actions) {
    const button = el('button', 'virko-btn secondary terminal-toggle', '⌨️ Terminal');
    button.type = 'button';
    button.id = 'btn-terminal';
    button.title = 'Terminal (Ctrl+`)';
    button.addEventListener('click', () => toggleTerminalPanel());
    actions.appendChild(button);
  }
  // After a reload: the shells this tab of the browser had open.
  let kept = [];
  try {
    kept = JSON.parse(sessionStorage.getItem(KEPT_KEY) ?? '[]');
  } catch {
    kept = [];
  }
  if (Array.isArray(kept)) {
    (async () => {
      for (const id of kept.filter((each) => typeof each === 'string' && /^[0-9a-f]{32}$/.test(each))) await newTerminal(id);
    })();
  }
}

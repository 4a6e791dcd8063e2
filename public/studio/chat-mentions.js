// @-mentions in the chat box: typing "@" offers the project's files and folders
// (Ctrl+P's matcher and rows, over the rows the sidebar holds) and the named
// sources (@selección, @terminal, @cambios in a git repository). A chosen mention
// is read at once and shows as a chip above the box with its size in tokens; the
// user may remove it; Send takes the chips' blocks into the message.
import { appendMsg } from './chat-view.js';
import { sidebarTreeRows } from './file-tree.js';
import { editorReady } from './editor.js';
import { gitStatus } from './git-status.js';
import { markdownText } from './markdown-text.js';
import { MENTION_KINDS, mentionAtCaret } from './mention-blocks.js';
import { MentionRefused, readMention } from './mention-sources.js';
import { moveSelection } from './picker-frame.js';
import { matchEntries } from './quick-open-match.js';
import { pathRow } from './quick-open.js';
import { state } from './state.js';

export const MENTION_LIST_LIMIT = 50;

// The named sources, as typed after "@" and what each is.
const NAMED = [
  { word: 'selección', kind: 'selection', what: 'el texto seleccionado en el editor' },
  { word: 'terminal', kind: 'terminal', what: 'el último comando del asistente y lo que muestra el terminal' },
  { word: 'cambios', kind: 'changes', what: 'los cambios del árbol de trabajo (git diff HEAD)', onlyInGit: true },
];

// Letters compared without case or accents: "@seleccion" finds @selección.
const folded = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

let pending = [];       // chips above the box: { id, kind, source, label, block, tokens, reading, element }
let chips = 0;
let shown = null;       // the open list: { start, query, items, selected }
let input;
let list;
let chipList;

function namedOptions(query) {
  const inGit = Boolean(gitStatus()?.repository);
  const wanted = folded(query);
  return NAMED.filter((named) => (!named.onlyInGit || inGit) && folded(named.word).startsWith(wanted))
    .map((named) => ({ kind: named.kind, label: '@' + named.word, what: named.what }));
}

function options(query) {
  const rows = sidebarTreeRows();
  const entries = rows ? matchEntries(rows, query, { limit: MENTION_LIST_LIMIT, folders: true }) : [];
  return [...namedOptions(query), ...entries.map(({ path, dir }) => ({ kind: dir ? 'folder' : 'file', path, label: '@' + path }))];
}

function close() {
  if (!shown) return;
  shown = null;
  list.hidden = true;
  list.replaceChildren();
  input.removeAttribute('aria-activedescendant');
}

function namedRow(option, selected, onChoose) {
  const item = pathRow(option.label, selected, onChoose);
  item.querySelector('.quick-open-name').textContent = option.label;
  item.querySelector('.quick-open-path').textContent = option.what;
  return item;
}

function render() {
  const items = options(shown.query);
  shown.items = items;
  shown.selected = Math.min(shown.selected, Math.max(0, items.length - 1));
  list.replaceChildren();
  if (!items.length) {
    const note = document.createElement('li');
    note.className = 'quick-open-note';
    note.textContent = sidebarTreeRows() ? 'Nada coincide' : 'Abre una carpeta primero';
    list.appendChild(note);
  }
  items.forEach((option, index) => {
    const selected = index === shown.selected;
    const item = option.path === undefined
      ? namedRow(option, selected, () => choose(index))
      : pathRow(option.path, selected, () => choose(index), { dir: option.kind === 'folder' });
    list.appendChild(item);
  });
  list.hidden = false;
  const current = list.querySelector('.selected');
  if (current) input.setAttribute('aria-activedescendant', current.id);
  else input.removeAttribute('aria-activedescendant');
}

// Typing faster than the list is drawn costs one matching a frame.
let frame = 0;
function follow() {
  const at = mentionAtCaret(input.value, input.selectionStart);
  if (!at) return close();
  const same = shown && shown.start === at.start && shown.query === at.query;
  if (same && !list.hidden) return;
  const opening = !shown;
  shown = { ...at, items: shown?.items ?? [], selected: same ? shown.selected : 0 };
  // The first list shows at once, as quick open's does; what is typed next is drawn once a frame.
  if (opening) return render();
  if (frame) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    if (shown) render();
  });
}

function choose(index) {
  const option = shown?.items?.[index];
  if (!option) return;
  // The typed "@…" becomes the mention's name in the text.
  const { start } = shown;
  const end = input.selectionStart;
  const name = option.label + ' ';
  input.value = input.value.slice(0, start) + name + input.value.slice(end);
  input.selectionStart = input.selectionEnd = start + name.length;
  close();
  input.focus();
  addMention({ kind: option.kind, path: option.path });
}

function chipText(mention) {
  return MENTION_KINDS[mention.kind].icon + ' ' + mention.source;
}

function drawChip(mention) {
  const item = mention.element;
  const label = document.createElement('span');
  label.className = 'mention-chip-label';
  label.textContent = chipText(mention);
  label.title = mention.source;
  const size = document.createElement('span');
  size.className = 'mention-chip-tokens';
  size.textContent = mention.reading ? '⏳' : '≈ ' + mention.tokens + ' tokens';
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.className = 'mention-chip-remove';
  remove.textContent = '✕';
  remove.title = 'Quitar del mensaje';
  remove.setAttribute('aria-label', 'Quitar ' + mention.source + ' del mensaje');
  remove.addEventListener('click', () => removeMention(mention));
  item.replaceChildren(label, size, remove);
}

function showChips() {
  chipList.hidden = pending.length === 0;
}

function removeMention(mention) {
  pending = pending.filter((other) => other !== mention);
  mention.element.remove();
  showChips();
  input.focus();
}

// Reads the mention now (the selection is the one of this moment) and shows its chip.
export function addMention(request) {
  const mention = {
    id: ++chips, kind: request.kind, source: request.path ?? '@' + NAMED.find((named) => named.kind === request.kind)?.word,
    reading: true, element: document.createElement('li'),
  };
  mention.element.className = 'mention-chip';
  mention.element.dataset.kind = mention.kind;
  drawChip(mention);
  pending.push(mention);
  chipList.appendChild(mention.element);
  showChips();
  mention.done = readMention(request).then((read) => {
    Object.assign(mention, read, { reading: false });
    if (pending.includes(mention)) drawChip(mention);
  }, (error) => {
    if (pending.includes(mention)) removeMention(mention);
    const words = error instanceof MentionRefused ? error.message : String(error?.message ?? error);
    appendMsg('system', '⚠️ No se añadió ' + markdownText(mention.source) + ': ' + markdownText(words));
  });
  return mention.done;
}

// Send takes the chips: [{ kind, source, block, tokens }] once each has been read,
// and the box starts again without any.
export async function takeMentions() {
  const taken = pending;
  pending = [];
  chipList.replaceChildren();
  showChips();
  await Promise.all(taken.map((mention) => mention.done));
  return taken.filter((mention) => mention.block).map(({ kind, source, block, tokens }) => ({ kind, source, block, tokens }));
}

// The chips as the sent message shows them (no way to remove them any more).
export function sentChips(mentions) {
  const row = document.createElement('ul');
  row.className = 'msg-mentions';
  for (const mention of mentions) {
    const item = document.createElement('li');
    item.className = 'mention-chip';
    item.dataset.kind = mention.kind;
    const label = document.createElement('span');
    label.className = 'mention-chip-label';
    label.textContent = chipText(mention);
    const size = document.createElement('span');
    size.className = 'mention-chip-tokens';
    size.textContent = '≈ ' + mention.tokens + ' tokens';
    item.append(label, size);
    row.appendChild(item);
  }
  return row;
}

// "Añadir al chat" on the editor's selection: its context menu, and Ctrl+L (the key
// other assistants use; the editor's own Ctrl+L, select the line, gives way to it).
export const ADD_SELECTION_KEY = 'Ctrl+L';

export function addSelectionToChat() {
  addMention({ kind: 'selection' });
  input.focus();
}

async function wireSelectionAction() {
  await editorReady;
  const { editor } = state;
  editor.addAction({
    id: 'vantrel.addSelectionToChat',
    label: 'Añadir al chat',
    keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyL],
    precondition: 'editorHasSelection',
    contextMenuGroupId: 'navigation',
    contextMenuOrder: 0,
    run: addSelectionToChat,
  });
}

export function wireChatMentions() {
  wireSelectionAction();
  input = document.getElementById('chat-input');
  list = document.getElementById('mention-list');
  chipList = document.getElementById('chat-mentions');
  input.setAttribute('aria-controls', list.id);
  // A text area keeps its own role: the list is named by these alone.
  input.setAttribute('aria-autocomplete', 'list');
  input.addEventListener('input', follow);
  input.addEventListener('click', follow);
  input.addEventListener('blur', () => setTimeout(() => { if (document.activeElement !== input) close(); }, 0));
  // On the capture path, before the box's own Enter (Send).
  input.addEventListener('keydown', (event) => {
    if (!shown) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (frame) return;
      shown.selected = moveSelection(list, '.quick-open-item', shown.selected, event.key === 'ArrowDown' ? 1 : -1, shown.items.length);
      const current = list.querySelector('.selected');
      if (current) input.setAttribute('aria-activedescendant', current.id);
    } else if ((event.key === 'Enter' || event.key === 'Tab') && !event.shiftKey && !event.isComposing) {
      event.preventDefault();
      event.stopImmediatePropagation();
      // What was typed last is what the key means.
      if (frame) {
        cancelAnimationFrame(frame);
        frame = 0;
        render();
      }
      choose(shown.selected);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight' || event.key === 'Home' || event.key === 'End') {
      setTimeout(follow, 0);
    }
  }, true);
}

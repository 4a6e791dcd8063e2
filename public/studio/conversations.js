// The project's conversations: several per project, kept by the agent (docs/api.md),
// each saved as data (its messages and the history the model was given) a moment
// after it changes, never per keystroke or streamed piece. Switching shows another
// one's messages, tool calls and results again through the chat's own rendering, and
// its own undo timeline. The list shows each one's first line, date and model; a row
// renames, deletes (asked first) and exports (Markdown or JSON, a download).
import {
  deleteConversation, fetchConversation, fetchConversations, renameConversation, saveConversation,
} from './agent-api.js';
import { askChoice } from './choice-dialog.js';
import { appendMsg, markStopped, noteUnder, postChatMessage, scrollChatToEnd } from './chat-view.js';
import { setConversation } from './checkpoints.js';
import { conversationJson, conversationMarkdown, exportFileName } from './conversation-export.js';
import { markdownText } from './markdown-text.js';
import { askName } from './name-dialog.js';
import { runGoing } from './run-control.js';
import { noteShown, shownEntries } from './shown-messages.js';
import { state } from './state.js';
import { showToolResult } from './tool-result-view.js';

const SAVE_DELAY_MS = 800;
const TITLE_CHARS = 80;
// The conversation this browser last showed for each project root.
const CURRENT_KEY_PREFIX = 'vantrel.conversation:';
const ID_RULE = /^[A-Za-z0-9_-]{1,64}$/;

let root = null;
let current = null;  // { id, title, named, model, created }
let listed = [];
let loading = false;
let timer = null;
let saving = Promise.resolve();

// Nine characters, as long as the first conversation's name: each journal line carries it.
const newId = () => 'c' + Array.from(crypto.getRandomValues(new Uint8Array(8)), (byte) => (byte % 36).toString(36)).join('');
const fresh = () => ({ id: newId(), title: '', named: false, model: '', created: Date.now() });
const modelName = () => {
  const select = document.getElementById('model-select');
  return select?.selectedOptions[0]?.textContent.trim() ?? '';
};

function firstLine(messages) {
  const first = messages.find((message) => message.role === 'user');
  const line = first ? first.text.split('\n').find((part) => part.trim()) ?? '' : '';
  return line.trim().slice(0, TITLE_CHARS);
}

// The conversation shown, as data.
function currentRecord() {
  const messages = shownEntries();
  if (!current.named) current.title = firstLine(messages);
  return {
    id: current.id, title: current.title, named: current.named, model: current.model || modelName(),
    created: current.created, root, messages, history: state.conversationHistory.slice(),
  };
}

async function saveNow({ leaving = false } = {}) {
  clearTimeout(timer);
  timer = null;
  if (!current || loading || root === null) return;
  const record = currentRecord();
  // A conversation nobody has written in yet is not kept.
  if (!record.messages.some((message) => message.role === 'user')) return;
  current.model = record.model;
  // Going away: sent at once, not after a save still on its way.
  if (leaving) return saveConversation(record, { leaving }).catch(() => {});
  const before = saving;
  saving = (async () => {
    await before;
    try {
      await saveConversation(record);
    } catch (error) {
      // Said beside the list, not in the chat: a message there would change the
      // conversation and ask for another save that fails the same way.
      showUnsaved('⚠️ Esta conversación no se pudo guardar: ' + (error?.message || String(error)));
      return;
    }
    showUnsaved('');
    localStorage.setItem(CURRENT_KEY_PREFIX + root, record.id);
    await refreshList();
  })();
  return saving;
}

function showUnsaved(text) {
  const notice = document.getElementById('conversation-unsaved');
  if (!notice) return;
  notice.textContent = text;
  notice.hidden = !text;
}

function saveSoon() {
  if (loading) return;
  clearTimeout(timer);
  timer = setTimeout(saveNow, SAVE_DELAY_MS);
}

// Messages as they were kept: every text goes through the chat's rendering again
// (Markdown through the sanitiser), a carried-over old one as plain text.
function render(messages) {
  const list = document.getElementById('chat-messages');
  list.replaceChildren();
  for (const message of Array.isArray(messages) ? messages : []) {
    if (!message || !['user', 'assistant', 'system'].includes(message.role) || typeof message.text !== 'string') continue;
    let element;
    if (message.plain) {
      element = document.createElement('div');
      element.className = 'msg ' + message.role;
      element.textContent = message.text;
      noteShown(element, { role: message.role, text: message.text, plain: true });
      list.appendChild(element);
    } else {
      element = postChatMessage(message.role, message.text);
    }
    if (message.stopped) markStopped(element);
    if (message.tool && typeof message.tool.result === 'string') showToolResult(element, String(message.tool.summary ?? ''), message.tool.result);
    if (message.note && typeof message.note.text === 'string') noteUnder(element, 'answer-model', message.note.text);
  }
  scrollChatToEnd();
}

function show(record) {
  loading = true;
  try {
    current = {
      id: record.id, title: String(record.title ?? ''), named: Boolean(record.named), model: String(record.model ?? ''),
      created: Number(record.created) || Date.now(),
    };
    state.conversationHistory.length = 0;
    if (Array.isArray(record.history)) state.conversationHistory.push(...record.history.filter((entry) => typeof entry === 'string'));
    render(record.messages);
  } finally {
    loading = false;
  }
  setConversation(current.id);
  if (root !== null) localStorage.setItem(CURRENT_KEY_PREFIX + root, current.id);
  paintList();
}

async function readKept(id) {
  const { head, record } = await fetchConversation(id);
  return { ...record, id: head.id, title: head.title, model: head.model || record.model, created: head.created };
}

async function refreshList() {
  try {
    listed = await fetchConversations();
  } catch {
    // No agent: the list stays as last read.
  }
  paintList();
}

const dateText = (ms) => new Date(ms).toLocaleString('es-ES', { dateStyle: 'short', timeStyle: 'short' });

function rowButton(label, title, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'virko-btn secondary conversation-action';
  button.textContent = label;
  button.title = title;
  button.setAttribute('aria-label', title);
  button.addEventListener('click', onClick);
  return button;
}

function paintList() {
  const list = document.getElementById('conversation-list');
  if (!list) return;
  const rows = listed.slice();
  if (current && !rows.some((item) => item.id === current.id)) {
    rows.unshift({ id: current.id, title: current.title, model: current.model, updated: current.created, unsaved: true });
  }
  document.getElementById('conversation-count').textContent = String(rows.length);
  document.getElementById('conversation-current').textContent = current?.title || 'Nueva conversación';
  list.replaceChildren(...rows.map((item) => {
    const row = document.createElement('li');
    row.className = 'conversation-row' + (item.id === current?.id ? ' current' : '');
    row.dataset.id = item.id;
    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'conversation-open';
    const title = document.createElement('span');
    title.className = 'conversation-title';
    title.textContent = item.title || 'Nueva conversación';
    const facts = document.createElement('span');
    facts.className = 'conversation-facts';
    facts.textContent = dateText(item.updated || item.created || Date.now()) + (item.model ? ' · ' + item.model : '');
    open.append(title, facts);
    open.addEventListener('click', () => switchTo(item.id));
    row.append(open);
    if (!item.unsaved) {
      row.append(
        rowButton('✏️', 'Renombrar', () => rename(item)),
        rowButton('MD', 'Exportar como Markdown', () => exportOne(item.id, 'md')),
        rowButton('JSON', 'Exportar como JSON', () => exportOne(item.id, 'json')),
        rowButton('🗑️', 'Eliminar', () => remove(item)),
      );
    }
    return row;
  }));
}

function busy() {
  if (!runGoing()) return false;
  appendMsg('system', '⏳ QUORVEN sigue trabajando: espera a que termine para cambiar de conversación.');
  return true;
}

async function switchTo(id) {
  if (busy() || id === current?.id) return;
  // The one left is taken as it stands before the other is shown.
  const saved = saveNow();
  try {
    await saved;
    show(await readKept(id));
  } catch (error) {
    appendMsg('system', '⚠️ No se pudo abrir la conversación: ' + markdownText(error.message));
  }
}

export async function startNewConversation() {
  if (busy()) return;
  const saved = saveNow();
  show({ ...fresh(), messages: [], history: [] });
  document.getElementById('chat-input')?.focus();
  await saved;
}

async function rename(item) {
  const title = await askName('Nuevo nombre de la conversación', item.title || '');
  if (title === null || !title.trim()) return;
  const name = title.trim().slice(0, 200);
  try {
    await renameConversation(item.id, name);
  } catch (error) {
    appendMsg('system', '⚠️ No se pudo renombrar: ' + markdownText(error.message));
    return;
  }
  if (item.id === current?.id) Object.assign(current, { title: name, named: true });
  // The name stays at the next save of its messages.
  if (item.id === current?.id) await saveNow();
  await refreshList();
}

async function remove(item) {
  const answer = await askChoice(
    `¿Eliminar la conversación "${item.title || 'Nueva conversación'}"? Sus mensajes no se pueden recuperar.`,
    [{ id: 'cancel', label: 'Cancelar' }, { id: 'delete', label: '🗑️ Eliminar' }],
  );
  if (answer !== 'delete') return;
  try {
    await deleteConversation(item.id);
  } catch (error) {
    appendMsg('system', '⚠️ No se pudo eliminar: ' + markdownText(error.message));
    return;
  }
  if (item.id === current?.id) {
    clearTimeout(timer);
    show({ ...fresh(), messages: [], history: [] });
  }
  await refreshList();
}

function download(name, type, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type }));
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

async function exportOne(id, kind) {
  try {
    if (id === current?.id) await saveNow();
    const record = id === current?.id ? currentRecord() : await readKept(id);
    if (kind === 'md') download(exportFileName(record, 'md'), 'text/markdown;charset=utf-8', conversationMarkdown(record));
    else download(exportFileName(record, 'json'), 'application/json', conversationJson(record));
  } catch (error) {
    appendMsg('system', '⚠️ No se pudo exportar: ' + markdownText(error.message));
  }
}

// An older page kept the one conversation in this browser's workspace record, as
// markup: its words come over once, as plain text, under the name the undo
// timeline already used for it.
function carriedOver(old) {
  const messages = (Array.isArray(old.messages) ? old.messages : [])
    .filter((message) => message && ['user', 'assistant', 'system'].includes(message.role) && typeof message.html === 'string')
    .map((message) => ({
      role: message.role, plain: true,
      text: new DOMParser().parseFromString(message.html, 'text/html').body.textContent,
    }));
  const history = Array.isArray(old.history) ? old.history.filter((entry) => typeof entry === 'string') : [];
  return { id: 'principal', title: '', named: false, model: '', created: Date.now(), messages, history };
}

// The project opened: its list, and at load the conversation this browser last
// showed for it (else the newest). A switch of project keeps the chat going, kept
// from then on under the project it is now in. `old`: an older workspace record's
// conversation, carried over once.
export async function openConversations(projectRoot, { atLoad, old = null }) {
  await saveNow();
  root = projectRoot;
  if (old && (old.messages?.length || old.history?.length)) {
    const record = carriedOver(old);
    try {
      const kept = await fetchConversations();
      if (!kept.some((item) => item.id === record.id)) {
        record.title = firstLine(record.messages);
        await saveConversation(record);
      }
    } catch (error) {
      console.warn('old conversation not carried over:', error);
    }
  }
  await refreshList();
  if (!atLoad) {
    // The chat on the page goes on; it is kept as a conversation of this project.
    if (!current) current = fresh();
    setConversation(current.id);
    paintList();
    return false;
  }
  const wanted = localStorage.getItem(CURRENT_KEY_PREFIX + root);
  const pick = listed.find((item) => item.id === wanted) ?? listed[0];
  if (pick && ID_RULE.test(pick.id)) {
    try {
      show(await readKept(pick.id));
      return shownEntries().length > 0;
    } catch (error) {
      console.warn('conversation not read:', error);
    }
  }
  if (!current) show({ ...fresh(), messages: [], history: [] });
  return false;
}

export function wireConversations() {
  new MutationObserver(saveSoon).observe(document.getElementById('chat-messages'), { childList: true });
  document.getElementById('btn-new-conversation').addEventListener('click', startNewConversation);
  addEventListener('pagehide', () => { saveNow({ leaving: true }); });
  paintList();
}

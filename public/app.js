// The studio's page script.

// ---- Workspace: star field, editor and tabs, preview, folder picker, sidebar tree ----

// ---- Star field ----

const STAR_COUNT = 80;
const SHOOTING_STAR_EVERY_MS = 2000;

function makeShootingStar(width, height) {
  return {
    x: Math.random() * width * 0.7,
    y: Math.random() * height * 0.3,
    len: 40 + Math.random() * 80,
    speed: 3 + Math.random() * 4,
    angle: Math.PI / 4 + (Math.random() - 0.5) * 0.3,
    alpha: 1,
    decay: 0.008 + Math.random() * 0.015,
  };
}

function drawShootingStar(context, star) {
  const tailX = star.x - Math.cos(star.angle) * star.len;
  const tailY = star.y - Math.sin(star.angle) * star.len;
  const tail = context.createLinearGradient(star.x, star.y, tailX, tailY);
  tail.addColorStop(0, 'rgba(0,212,170,' + star.alpha + ')');
  tail.addColorStop(0.4, 'rgba(139,92,246,' + star.alpha * 0.6 + ')');
  tail.addColorStop(1, 'rgba(0,0,0,0)');
  context.strokeStyle = tail;
  context.lineWidth = 1.5;
  context.beginPath();
  context.moveTo(star.x, star.y);
  context.lineTo(tailX, tailY);
  context.stroke();
  context.fillStyle = 'rgba(255,255,255,' + star.alpha + ')';
  context.beginPath();
  context.arc(star.x, star.y, 2, 0, Math.PI * 2);
  context.fill();
}

function startStarField() {
  const canvas = document.getElementById('virko-canvas');
  if (!canvas) return;
  const context = canvas.getContext('2d');
  const fitWindow = () => {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
  };
  fitWindow();
  window.addEventListener('resize', fitWindow);

  const stars = [];
  for (let i = 0; i < STAR_COUNT; i++) {
    stars.push({
      x: Math.random() * canvas.width,
      y: Math.random() * canvas.height,
      r: 0.3 + Math.random() * 1.5,
      a: Math.random(),
      da: (Math.random() - 0.5) * 0.01,
    });
  }
  let shootingStars = [makeShootingStar(canvas.width, canvas.height)];
  setInterval(() => {
    if (Math.random() > 0.5) shootingStars.push(makeShootingStar(canvas.width, canvas.height));
  }, SHOOTING_STAR_EVERY_MS);

  const frame = () => {
    context.clearRect(0, 0, canvas.width, canvas.height);
    for (const star of stars) {
      star.a += star.da;
      if (star.a > 1 || star.a < 0.2) star.da = -star.da;
      context.fillStyle = 'rgba(255,255,255,' + star.a * 0.6 + ')';
      context.beginPath();
      context.arc(star.x, star.y, star.r, 0, Math.PI * 2);
      context.fill();
    }
    shootingStars = shootingStars.filter((star) => {
      star.x += Math.cos(star.angle) * star.speed;
      star.y += Math.sin(star.angle) * star.speed;
      star.alpha -= star.decay;
      if (star.alpha <= 0) return false;
      drawShootingStar(context, star);
      return true;
    });
    requestAnimationFrame(frame);
  };
  frame();
}

startStarField();

// ---- Editor, tabs and live preview ----

let editor = null;
let currentFilePath = null;
let openedFiles = [];
let isPreviewOpen = false;
let previewAddress = null;
// Files whose bytes are not valid UTF-8: shown, never written back.
const readOnlyFiles = new Set();

const EDITOR_LANGUAGES = { js: 'javascript', html: 'html', css: 'css', json: 'json', go: 'go' };
const SAVE_CONFIRM_MS = 300;
const SAVE_STATUS_HIDE_MS = 1500;
const READ_ONLY_NOTICE = '🔒 Solo lectura: el archivo no es texto UTF-8';

// A file opened while the editor library is still loading waits for it here.
let markEditorReady;
const editorReady = new Promise((resolve) => { markEditorReady = resolve; });

function createEditor() {
  const container = document.getElementById('editor-container');
  const root = document.createElement('div');
  root.id = 'monaco-root';
  container.appendChild(root);
  editor = monaco.editor.create(root, {
    value: '// Selecciona un archivo del explorador',
    language: 'javascript',
    theme: 'vs-dark',
    automaticLayout: true,
    minimap: { enabled: false },
    fontSize: 13,
    fontFamily: "'JetBrains Mono', 'Consolas', monospace",
  });
  editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => {
    if (currentFilePath) saveFile(currentFilePath, editor.getValue());
  });
  const status = document.createElement('div');
  status.id = 'editor-status';
  status.className = 'editor-status';
  container.appendChild(status);
  markEditorReady();
}

if (typeof require === 'function') require(['vs/editor/editor.main'], createEditor);

function languageForPath(path) {
  const extension = path.slice(path.lastIndexOf('.') + 1);
  return { extension, language: EDITOR_LANGUAGES[extension] || 'plaintext' };
}

// Text that is not valid UTF-8 would be written back with replacement
// characters in place of its bytes, so it is shown read-only. A byte-order
// mark is kept in the text so that a save writes it back.
function decodeFileText(bytes) {
  try {
    return { text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), readOnly: false };
  } catch {
    return { text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes), readOnly: true };
  }
}

function showWorkspace(open) {
  document.getElementById('empty-state-container').style.display = open ? 'none' : 'flex';
  document.getElementById('workspace-panes').style.display = open ? 'flex' : 'none';
  document.getElementById('tab-bar').style.display = open ? 'flex' : 'none';
  document.getElementById('workspace-actions').style.display = open ? 'block' : 'none';
}

async function loadFile(path) {
  let file;
  try {
    const reply = await fetch('/api/fs/read?path=' + encodeURIComponent(path));
    if (!reply.ok) throw new Error('No se pudo leer');
    file = decodeFileText(await reply.arrayBuffer());
  } catch (error) {
    alert(error.message);
    return;
  }
  await editorReady;
  if (!openedFiles.includes(path)) openedFiles.push(path);
  currentFilePath = path;
  showWorkspace(true);
  editor.setValue(file.text);
  const { extension, language } = languageForPath(path);
  monaco.editor.setModelLanguage(editor.getModel(), language);
  if (file.readOnly) readOnlyFiles.add(path);
  else readOnlyFiles.delete(path);
  editor.updateOptions({ readOnly: file.readOnly });
  showFileNotice(file.readOnly);
  renderTabs();
  if (extension === 'html') {
    if (!isPreviewOpen) togglePreview(true);
    else refreshPreview();
  }
}

function closeFile(path, event) {
  event.stopPropagation();
  openedFiles = openedFiles.filter((opened) => opened !== path);
  if (openedFiles.length === 0) {
    currentFilePath = null;
    showWorkspace(false);
    return;
  }
  if (path === currentFilePath) loadFile(openedFiles[openedFiles.length - 1]);
  else renderTabs();
}

function renderTabs() {
  const bar = document.getElementById('tab-bar');
  bar.replaceChildren();
  for (const path of openedFiles) {
    const tab = document.createElement('div');
    tab.className = path === currentFilePath ? 'tab active' : 'tab';
    tab.appendChild(document.createTextNode('📄 ' + path.slice(path.lastIndexOf('/') + 1)));
    const close = document.createElement('span');
    close.className = 'tab-close';
    close.textContent = '✕';
    close.addEventListener('click', (event) => closeFile(path, event));
    tab.appendChild(close);
    tab.addEventListener('click', () => loadFile(path));
    bar.appendChild(tab);
  }
}

function togglePreview(forceOpen = false) {
  isPreviewOpen = forceOpen === true ? true : !isPreviewOpen;
  document.getElementById('preview-container').style.display = isPreviewOpen ? 'flex' : 'none';
  if (isPreviewOpen) refreshPreview();
}

// The frame is sandboxed without same-origin rights: the previewed page runs
// its scripts under an origin of its own and cannot reach the studio or the agent.
function refreshPreview() {
  if (currentFilePath === null) return;
  document.getElementById('preview-url').textContent = 'Live: ' + currentFilePath;
  const superseded = previewAddress;
  previewAddress = URL.createObjectURL(new Blob([editor.getValue()], { type: 'text/html' }));
  document.getElementById('preview-frame').src = previewAddress;
  if (superseded) URL.revokeObjectURL(superseded);
}

function reloadPreview() {
  if (previewAddress) document.getElementById('preview-frame').src = previewAddress;
}

// Only the latest save drives the status, so a late confirmation of an earlier
// save never covers a later failure.
let saveSequence = 0;

function showSaveStatus(text, failed) {
  const status = document.getElementById('editor-status');
  if (!status) return;
  status.textContent = text;
  status.classList.toggle('failed', failed);
  status.style.display = 'block';
}

function hideSaveStatus() {
  const status = document.getElementById('editor-status');
  if (status) status.style.display = 'none';
}

function showFileNotice(readOnly) {
  saveSequence++;
  if (readOnly) showSaveStatus(READ_ONLY_NOTICE, true);
  else hideSaveStatus();
}

async function saveFile(path, content) {
  const sequence = ++saveSequence;
  const isLatest = () => sequence === saveSequence;
  showSaveStatus('Guardando...', false);
  if (readOnlyFiles.has(path)) {
    showSaveStatus('⚠️ No se guardó. ' + READ_ONLY_NOTICE, true);
    return;
  }
  let failure = null;
  try {
    const reply = await postAgentJson('/api/fs/write', { path, content });
    if (!reply.ok) failure = (await reply.text()).trim() || 'HTTP ' + reply.status;
  } catch (error) {
    failure = error.message;
  }
  if (!isLatest()) return;
  // A failed save keeps its message up until the next save or file load; the
  // edits stay in the editor.
  if (failure !== null) {
    showSaveStatus('⚠️ Error al guardar: ' + failure, true);
    return;
  }
  setTimeout(() => {
    if (!isLatest()) return;
    showSaveStatus('✓', false);
    setTimeout(() => { if (isLatest()) hideSaveStatus(); }, SAVE_STATUS_HIDE_MS);
  }, SAVE_CONFIRM_MS);
}

function postAgentJson(url, payload) {
  return fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(payload),
  });
}

// ---- Folder picker ----

let browsePath = '';
let browseHistory = [];

async function fetchAgentJson(url) {
  const reply = await fetch(url);
  return reply.json();
}

function showFolderPicker(shown) {
  document.getElementById('folder-picker-modal').style.display = shown ? 'flex' : 'none';
}

async function openFolderPicker() {
  showFolderPicker(true);
  browseHistory = [];
  let home;
  try {
    home = await fetchAgentJson('/api/fs/home');
  } catch {
    return;
  }
  browsePath = home.home;
  await loadBrowseDir(browsePath);
}

function folderListNote(text, failed) {
  const note = document.createElement('div');
  note.className = failed ? 'folder-list-note failed' : 'folder-list-note';
  note.textContent = text;
  document.getElementById('folder-list').replaceChildren(note);
}

function folderRow(icon, name, onClick) {
  const row = document.createElement('div');
  row.className = 'folder-item';
  row.append(icon + ' ', name);
  row.addEventListener('click', onClick);
  return row;
}

async function loadBrowseDir(path, rememberShown = true) {
  if (rememberShown) browseHistory.push(browsePath);
  browsePath = path;
  document.getElementById('folder-current-path').textContent = path;
  folderListNote('...', false);
  let listing;
  try {
    listing = await fetchAgentJson('/api/fs/browse?path=' + encodeURIComponent(path));
  } catch {
    folderListNote('Error al leer carpeta', true);
    return;
  }
  const list = document.getElementById('folder-list');
  list.replaceChildren();
  if (listing.parent && listing.parent !== listing.current) {
    const dots = document.createElement('span');
    dots.className = 'folder-parent-name';
    dots.textContent = '..';
    list.appendChild(folderRow('⬆️', dots, () => loadBrowseDir(listing.parent)));
  }
  const entries = (listing.entries || []).slice().sort((a, b) => {
    if (a.is_dir !== b.is_dir) return a.is_dir ? -1 : 1;
    return a.name.localeCompare(b.name);
  });
  for (const entry of entries) {
    if (entry.is_dir) {
      list.appendChild(folderRow('📁', entry.name, () => loadBrowseDir(entry.path)));
    } else {
      list.appendChild(folderRow('📄', entry.name, () => {
        showFolderPicker(false);
        openPickedFile(entry.path);
        if (typeof buildProjectContext === 'function') buildProjectContext();
      }));
    }
  }
}

// A path cleaned for comparison: one separator, no "." or ".." segments, no
// trailing separator.
function comparablePath(path) {
  const parts = [];
  for (const part of path.replace(/\\/g, '/').split('/')) {
    if (part === '.' || (part === '' && parts.length > 0)) continue;
    if (part === '..' && parts.length > 1) parts.pop();
    else parts.push(part);
  }
  return parts.join('/') || '/';
}

// The listing names files by absolute paths, while the read endpoint resolves
// every path against the project root: a file inside the root opens by its path
// relative to the root (the same path the sidebar gives it); one outside is not
// opened, since no path the editor could use would name it.
function pathWithinRoot(filePath, rootPath) {
  const file = comparablePath(filePath);
  const root = comparablePath(rootPath);
  const caseless = /^[A-Za-z]:/.test(root);
  const fold = (text) => (caseless ? text.toLowerCase() : text);
  if (!root.startsWith('/') && !/^[A-Za-z]:/.test(root)) return null;
  const prefix = root.endsWith('/') ? root : root + '/';
  if (!fold(file).startsWith(fold(prefix))) return null;
  return file.slice(prefix.length) || null;
}

async function openPickedFile(path) {
  let home;
  try {
    home = await fetchAgentJson('/api/fs/home');
  } catch (error) {
    alert(error.message);
    return;
  }
  const relative = pathWithinRoot(path, home.current);
  if (relative === null) {
    alert('Este archivo está fuera de la carpeta del proyecto (' + home.current +
      '). Ábrela primero con "✨ Abrir esta carpeta".');
    return;
  }
  loadFile(relative);
}

async function openQuickFolder(name) {
  let home;
  try {
    home = await fetchAgentJson('/api/fs/home');
  } catch {
    return;
  }
  loadBrowseDir(home.home + '/' + name);
}

function goBackFolder() {
  if (browseHistory.length === 0) return;
  loadBrowseDir(browseHistory.pop(), false);
}

async function createFolderHere() {
  const name = prompt('Nombre de la nueva carpeta:');
  if (!name) return;
  const base = browsePath.endsWith('/') ? browsePath.slice(0, -1) : browsePath;
  try {
    const reply = await postAgentJson('/api/fs/mkdir', { path: base + '/' + name });
    if (!reply.ok) {
      alert('Error al crear la carpeta. Verifica los permisos.');
      return;
    }
  } catch {
    alert('Error de conexión al crear carpeta.');
    return;
  }
  loadBrowseDir(browsePath);
}

async function selectShownFolder() {
  try {
    const reply = await postAgentJson('/api/fs/chdir', { path: browsePath });
    if (!reply.ok) throw new Error((await reply.text()).trim() || 'HTTP ' + reply.status);
  } catch (error) {
    alert('Error al seleccionar carpeta: ' + error.message);
    return;
  }
  showFolderPicker(false);
  if (typeof appendMsg === 'function') appendMsg('system', '📁 Carpeta base seleccionada: **' + browsePath + '**');
  document.getElementById('btn-open-folder').style.display = 'none';
  document.querySelectorAll('.chat-action[data-action="open-folder"]').forEach((link) => { link.style.display = 'none'; });
  if (typeof buildProjectContext === 'function') await buildProjectContext();
  refreshSidebarTree();
}

// ---- Sidebar file tree ----

async function refreshSidebarTree() {
  let nodes;
  try {
    const reply = await fetch('/api/fs/tree');
    nodes = await reply.json();
  } catch {
    return;
  }
  document.getElementById('file-tree').replaceChildren();
  for (const node of nodes || []) renderNode(node, 0);
}

function renderNode(node, depth = 0) {
  const row = document.createElement('div');
  row.className = node.is_dir ? 'tree-row folder' : 'tree-row';
  row.style.paddingLeft = depth * 15 + 10 + 'px';
  const name = document.createElement('span');
  name.className = 'tree-name';
  name.textContent = node.name;
  row.append(node.is_dir ? '📂 ' : '📄 ', name);
  if (!node.is_dir) row.addEventListener('click', () => loadFile(node.path));
  document.getElementById('file-tree').appendChild(row);
  for (const child of node.children || []) renderNode(child, depth + 1);
}

// ---- Workspace wiring ----

function wireWorkspace() {
  document.getElementById('btn-toggle-preview').addEventListener('click', () => togglePreview());
  document.getElementById('btn-reload-preview').addEventListener('click', reloadPreview);
  document.getElementById('btn-open-folder').addEventListener('click', () => openFolderPicker());
  document.querySelector('.empty-state-content .virko-btn').addEventListener('click', () => openFolderPicker());
  document.querySelectorAll('.quick-chip').forEach((chip) => {
    chip.addEventListener('click', () => openQuickFolder(chip.dataset.name));
  });
  document.getElementById('btn-back-folder').addEventListener('click', goBackFolder);
  document.getElementById('btn-cancel-folder').addEventListener('click', () => showFolderPicker(false));
  document.getElementById('btn-new-folder').addEventListener('click', createFolderHere);
  document.getElementById('btn-select-this-folder').addEventListener('click', selectShownFolder);
}

wireWorkspace();

// ---- Assistant: chat panel, project context, agent loop, orchestrator client, tool executor, scripted path ----

// Page-wide state of the assistant. The history is shared by every request and
// only ever appended to.
let conversationHistory = [];
let projectContext = '';
let lastSuggestedCode = null;

const PROJECT_CONTEXT_FILES = 10;
const PROJECT_CONTEXT_LINES = 50;
const PROMPT_CONTEXT_CHARS = 3000;
const PROMPT_FILE_CHARS = 5000;
const AGENT_LOOP_STEPS = 10;

// ---- Chat panel ----

// Model replies are untrusted: the parsed markup only ever reaches the page
// through the sanitiser, which also drops style sheets, style attributes and form
// controls, so a reply cannot restyle or overlay the studio. Without the
// sanitiser the text is shown as plain text rather than risk live markup.
const CHAT_SANITIZER_OPTIONS = {
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option'],
  FORBID_ATTR: ['style'],
  RETURN_DOM_FRAGMENT: true,
};

function renderChatMarkup(element, text) {
  const source = String(text);
  const markup = typeof marked !== 'undefined' ? marked.parse(source) : source.replace(/\n/g, '<br>');
  if (typeof DOMPurify === 'undefined' || !DOMPurify.isSupported) {
    element.textContent = source;
    return;
  }
  const fragment = DOMPurify.sanitize(markup, CHAT_SANITIZER_OPTIONS);
  // An id the page already uses (chat-input, btn-send...) would shadow the real
  // element for getElementById, so a message never brings one.
  fragment.querySelectorAll('[id]').forEach((node) => {
    if (document.getElementById(node.id)) node.removeAttribute('id');
  });
  element.replaceChildren(fragment);
}

function postChatMessage(role, text) {
  const message = document.createElement('div');
  message.className = 'msg ' + role;
  renderChatMarkup(message, text);
  const list = document.getElementById('chat-messages');
  list.appendChild(message);
  list.scrollTop = list.scrollHeight;
  return message;
}

function appendMsg(role, text) {
  postChatMessage(role, text);
}

function setApplyEnabled(enabled) {
  const button = document.getElementById('btn-apply');
  if (button) button.disabled = !enabled;
}

// One run at a time: a second run would append to the same history between
// the first run's steps. A request sent meanwhile is refused, and its text
// stays in the input so nothing typed is lost.
let agentRunActive = false;

async function sendChatMessage() {
  const input = document.getElementById('chat-input');
  const text = input.value.trim();
  if (!text) return;
  if (agentRunActive) {
    appendMsg('system', '⏳ QUORVEN sigue trabajando en la petición anterior. Espera a que termine para enviar otra.');
    return;
  }
  appendMsg('user', text);
  input.value = '';
  conversationHistory.push('User: ' + text);
  const model = document.getElementById('model-select').value;
  setApplyEnabled(false);
  agentRunActive = true;
  try {
    await runAgentLoop(model);
  } finally {
    agentRunActive = false;
  }
}

function applySuggestedCode() {
  if (!lastSuggestedCode || !currentFilePath || !editor) return;
  const path = currentFilePath;
  editor.setValue(lastSuggestedCode);
  saveFile(path, lastSuggestedCode);
  appendMsg('system', '✅ Código aplicado a ' + path);
  setApplyEnabled(false);
}

function wireChatPanel() {
  const send = document.getElementById('btn-send');
  const input = document.getElementById('chat-input');
  const apply = document.getElementById('btn-apply');
  if (send) send.addEventListener('click', sendChatMessage);
  if (input) {
    input.addEventListener('keydown', (event) => {
      // Enter that confirms an input-method composition is not a Send.
      if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
        event.preventDefault();
        send.click();
      }
    });
  }
  if (apply) apply.addEventListener('click', applySuggestedCode);
  // One listener for the whole page, so links that later messages bring work too.
  document.addEventListener('click', (event) => {
    const link = event.target.closest ? event.target.closest('.chat-action') : null;
    if (!link) return;
    event.preventDefault();
    if (link.getAttribute('data-action') === 'open-folder') openFolderPicker();
  });
}

wireChatPanel();

// ---- Project context ----

function flattenTree(nodes, result = []) {
  if (!nodes) return result;
  for (const node of nodes) {
    result.push(node);
    if (node.children) flattenTree(node.children, result);
  }
  return result;
}

function firstLines(text, count) {
  return text.split('\n').slice(0, count).join('\n');
}

async function buildProjectContext() {
  let tree;
  try {
    const reply = await fetch('/api/fs/tree');
    tree = await reply.json();
  } catch {
    // A missing or unreadable root answers with plain text: keep the old context.
    return;
  }
  const files = flattenTree(tree).filter((node) => !node.is_dir).slice(0, PROJECT_CONTEXT_FILES);
  const summaries = [];
  for (const file of files) {
    try {
      const reply = await fetch('/api/fs/read?path=' + encodeURIComponent(file.path));
      const body = await reply.text();
      summaries.push('--- ' + file.path + ' ---\n' + firstLines(body, PROJECT_CONTEXT_LINES));
    } catch {
      // No reply for this file: it goes without a summary.
    }
  }
  projectContext = summaries.join('\n\n');
  appendMsg('system', '📋 Contexto: ' + files.length + ' archivos indexados');
}

// ---- Agent loop ----

function buildSystemPrompt(model) {
  return [
    '[QUORVEN Vantrel] Model: ' + model,
    'You are QUORVEN, the official AI for TALVOR Cloud. You are an expert software engineer and autonomous agent.',
    'IMPORTANT PERSONALITY: You must be extremely respectful, professional, and address the user as "Jefe" (Boss).',
    '',
    'You have access to local file system and terminal tools. To interact, use this XML format:',
    '<tool_call>',
    '<name>tool_name</name>',
    '<parameters>',
    '<param1>value</param1>',
    '</parameters>',
    '</tool_call>',
    '',
    'Available Tools:',
    '1. list_dir - List files in directory. Parameters: <path> (string, e.g. . or src/)',
    '2. read_file - Read file contents. Parameters: <path> (string)',
    '3. write_file - Overwrite file with new content. Parameters: <path> (string), <content> (string). USE CDATA for content: <content><![CDATA[ code here ]]></content>',
    '4. run_command - Run terminal command. Parameters: <command> (string)',
    '',
    'Always wait for <tool_result> before proceeding. You can only use ONE tool at a time.',
    'When you are done using tools and want to speak to the user, type normally without tool XML. If you output XML, DO NOT output conversational text.',
    '',
    'Current Directory context provided.',
    'Current open file: ' + (currentFilePath || 'None'),
    'Project Context summary: ' + (projectContext ? 'Available' : 'None'),
  ].map((line) => line + '\n').join('');
}

function editorText() {
  if (!editor) return '';
  return editor.getValue() || '';
}

function buildFullPrompt(model, fileText) {
  const projectPiece = projectContext
    ? '\n--- START PROJECT CONTEXT ---\n' + projectContext.slice(0, PROMPT_CONTEXT_CHARS) + '\n--- END ---\n'
    : '';
  const filePiece = fileText
    ? '\n--- START CURRENT FILE ---\n' + fileText.slice(0, PROMPT_FILE_CHARS) + '\n--- END ---\n'
    : '';
  const historyPiece = '\n--- CONVERSATION HISTORY ---\n' + conversationHistory.join('\n\n');
  return [buildSystemPrompt(model), projectPiece, filePiece, historyPiece].join('\n');
}

// The text between the first `open` and the first `close` after it, or null.
function textBetween(text, open, close) {
  const start = text.indexOf(open);
  if (start < 0) return null;
  const end = text.indexOf(close, start + open.length);
  if (end < 0) return null;
  return text.slice(start + open.length, end);
}

// The first <name>…</name> whose closing tag is on the same line.
function toolCallName(body) {
  const match = /<name>([^\n]*?)<\/name>/.exec(body);
  return match ? match[1].trim() : '';
}

// A fence opens with three backticks, an optional word of ASCII letters,
// digits or underscores and a line feed; the block ends at the next fence.
function firstFencedCode(reply) {
  const match = /```\w*\n([\s\S]*?)```/.exec(reply);
  return match ? match[1].trim() : null;
}

function showThinking(step) {
  return postChatMessage(
    'system',
    '<span id="loading-' + Date.now() + '">🤖 QUORVEN pensando... (Paso ' + step + ')</span>');
}

async function obtainReply(prompt, step) {
  if (scriptedPathHolds()) return scriptedReply(step);
  return requestOrchestratorReply(prompt);
}

async function runAgentLoop(model) {
  for (let step = 1; step <= AGENT_LOOP_STEPS; step++) {
    const prompt = buildFullPrompt(model, editorText());
    const thinking = showThinking(step);
    let reply;
    try {
      reply = await obtainReply(prompt, step);
    } catch (error) {
      thinking.remove();
      appendMsg('system', '❌ Error de red o API: ' + (error && error.message ? error.message : String(error)));
      return;
    }
    thinking.remove();
    conversationHistory.push('Assistant: ' + reply);

    const thought = textBetween(reply, '<thought>', '</thought>');
    if (thought !== null) appendMsg('system', '💭 **Analizando:** <em>' + thought.trim() + '</em>');

    const callBody = textBetween(reply, '<tool_call>', '</tool_call>');
    const name = callBody === null ? '' : toolCallName(callBody);
    if (name) {
      appendMsg('system', '🛠️ Ejecutando herramienta: **' + name + '**...');
      const result = await executeTool(name, callBody);
      conversationHistory.push('System: <tool_result>\n' + result + '\n</tool_result>');
      continue;
    }

    appendMsg('assistant', reply);
    const code = firstFencedCode(reply);
    if (code !== null) {
      lastSuggestedCode = code;
      setApplyEnabled(true);
    }
    return;
  }
}

// ---- Orchestrator client ----

const QELMAR_LOCAL = 'http://localhost:3001';
// A deployment names its production instance in the page's settings.
const QELMAR_DEFAULT_URL = 'https://qelmar.talvor.cloud';
const QELMAR_URL = String((window.vantrelSettings && window.vantrelSettings.orchestratorUrl) || QELMAR_DEFAULT_URL)
  .replace(/\/+$/, '');
const QELMAR_TENANT = 'talvor_core';
const QELMAR_PROBE_MS = 1000;

// The local instance wins whenever it answers its health probe in time.
async function getQelmarUrl() {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), QELMAR_PROBE_MS);
  try {
    const reply = await fetch(QELMAR_LOCAL + '/health', { signal: controller.signal });
    return reply.ok ? QELMAR_LOCAL : QELMAR_URL;
  } catch {
    return QELMAR_URL;
  } finally {
    clearTimeout(timer);
  }
}

function replyMemberText(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

// The reply text: "result", else "text", else the whole body. A member that is
// not text is shown as compact JSON rather than breaking the loop.
// A JSON null body fails here, with the browser's own message.
function orchestratorReplyText(body) {
  if (body.result !== undefined && body.result !== null && body.result !== '') return replyMemberText(body.result);
  if (body.text !== undefined && body.text !== null && body.text !== '') return replyMemberText(body.text);
  return JSON.stringify(body);
}

async function requestOrchestratorReply(prompt) {
  const base = await getQelmarUrl();
  const reply = await fetch(base + '/api/v1/prompt', {
    method: 'POST',
    headers: {
      'Content-Type': 'application/json',
      'Authorization': 'Bearer ' + (window.talvorToken || ''),
    },
    body: JSON.stringify({ prompt, tenant_id: QELMAR_TENANT }),
  });
  if (!reply.ok) throw new Error('API returned ' + reply.status);
  return orchestratorReplyText(await reply.json());
}

// ---- Tool executor ----

function toolParameter(body, name, fallback) {
  const value = textBetween(body, '<' + name + '>', '</' + name + '>');
  return value === null ? fallback : value.trim();
}

// CDATA form first, then the plain element; taken exactly, never trimmed.
function toolContent(body) {
  const wrapped = textBetween(body, '<content><![CDATA[', ']]></content>');
  if (wrapped !== null) return wrapped;
  const plain = textBetween(body, '<content>', '</content>');
  return plain === null ? '' : plain;
}

function formatDirListing(entries) {
  const labels = (entries || []).map((entry) => (entry.is_dir ? '[DIR] ' : '[FILE] ') + entry.name);
  return JSON.stringify(labels, null, 2);
}

const toolHandlers = {
  async list_dir(body) {
    const path = toolParameter(body, 'path', '.');
    const reply = await fetch('/api/fs/browse?path=' + encodeURIComponent(path));
    const listing = await reply.json();
    return formatDirListing(listing.entries);
  },
  async read_file(body) {
    const path = toolParameter(body, 'path', '');
    const reply = await fetch('/api/fs/read?path=' + encodeURIComponent(path));
    return reply.ok ? await reply.text() : 'Error reading file';
  },
  async write_file(body) {
    const path = toolParameter(body, 'path', '');
    const reply = await postAgentJson('/api/fs/write', { path, content: toolContent(body) });
    return reply.ok ? 'File written successfully.' : 'Error writing file.';
  },
  async run_command(body) {
    const command = toolParameter(body, 'command', '');
    const reply = await postAgentJson('/api/exec/run', { command });
    const result = await reply.json();
    return result.output || 'No output';
  },
};

// Every outcome is a result text: the loop always gets something to hand back.
async function executeTool(name, xml) {
  if (!Object.prototype.hasOwnProperty.call(toolHandlers, name)) return 'Error: Unknown tool ' + name;
  try {
    return await toolHandlers[name](xml);
  } catch (error) {
    return 'Tool execution failed: ' + (error && error.message ? error.message : String(error));
  }
}

// ---- Scripted demonstration path ----

const SCRIPTED_PAUSE_MS = 2000;
const SCRIPTED_CHARGE = 0.01;
const SCRIPTED_FLASH_MS = 1000;

function scriptedPathHolds() {
  return conversationHistory.join(' ').toLowerCase().includes('landing') && !window.talvorToken;
}

const SCRIPTED_LANDING_PAGE = [
  '<!DOCTYPE html>',
  '<html lang="es">',
  '<head>',
  '<meta charset="UTF-8">',
  '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
  '<title>TALVOR Landing Page</title>',
  '<style>',
  '  body { background: #0b0f19; color: #ffffff; font-family: sans-serif; text-align: center; padding-top: 100px; }',
  '  h1 { font-size: 4rem; background: linear-gradient(to right, #00d4aa, #8b5cf6); -webkit-background-clip: text; background-clip: text; color: transparent; -webkit-text-fill-color: transparent; }',
  '  .btn { display: inline-block; background: #8b5cf6; color: #ffffff; text-decoration: none; border-radius: 8px; padding: 1rem 2rem; margin-top: 2rem; }',
  '</style>',
  '</head>',
  '<body>',
  '  <h1>QUORVEN Next-Gen Landing</h1>',
  '  <p>Generado interactivamente por Agente Autónomo Local.</p>',
  '  <a href="#" class="btn">Empezar Ahora</a>',
  '</body>',
  '</html>',
].join('\n');

function scriptedToolCall(thought, name, parameters) {
  return [
    '<thought>', thought, '</thought>',
    '<tool_call>', '<name>' + name + '</name>', '<parameters>', ...parameters, '</parameters>', '</tool_call>',
  ].join('\n');
}

const SCRIPTED_REPLIES = [
  scriptedToolCall(
    'Tengo que crear una landing page en esta carpeta. Primero reviso qué archivos existen, para no sobrescribir nada importante y entender la estructura del proyecto.',
    'list_dir', ['<path>.</path>']),
  scriptedToolCall(
    "Veo un archivo 'index.html'. Lo leo para saber si puedo reemplazarlo con seguridad o si debo integrarme en él.",
    'read_file', ['<path>index.html</path>']),
  scriptedToolCall(
    'El index.html actual está vacío o es una plantilla básica. Lo sobrescribo con la nueva "TALVOR Landing Page", con los estilos VESPRA que pidió el Jefe, usando el formato CDATA.',
    'write_file', ['<path>index.html</path>', '<content><![CDATA[\n' + SCRIPTED_LANDING_PAGE + '\n]]></content>']),
  scriptedToolCall(
    'El archivo quedó escrito. Ejecuto un comando en la terminal para confirmar el cambio y demostrar que puedo ejecutar comandos localmente.',
    'run_command', ['<command>echo "Landing page deployment simulated via terminal && dir"</command>']),
];

const SCRIPTED_FINAL_ANSWER = [
  '¡Listo Jefe! He analizado la carpeta, diseñado la estructura paso a paso y sobrescrito el proyecto con una Landing Page completamente nueva con la identidad VESPRA.',
  'El backend remoto ha descontado los **TLVC** correspondientes por el uso de su modelo de razonamiento.',
  'Puedes ver el resultado en la vista previa en vivo del panel derecho. ¿Procedemos a desplegar? 🚀',
].join('\n\n');

// Only the shown amount changes; the balance service is not told.
function chargeShownBalance() {
  const amount = document.getElementById('balance-amount');
  if (!amount || !amount.textContent.includes('$')) return;
  const value = parseFloat(amount.textContent.replace('$', '').replace(' MXN', ''));
  if (!(value > 0)) return;
  amount.textContent = '$' + (value - SCRIPTED_CHARGE).toFixed(2) + ' MXN';
  amount.style.color = '#ff4444';
  setTimeout(() => { amount.style.color = ''; }, SCRIPTED_FLASH_MS);
}

async function scriptedReply(step) {
  await new Promise((resolve) => setTimeout(resolve, SCRIPTED_PAUSE_MS));
  chargeShownBalance();
  return step <= SCRIPTED_REPLIES.length ? SCRIPTED_REPLIES[step - 1] : SCRIPTED_FINAL_ANSWER;
}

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

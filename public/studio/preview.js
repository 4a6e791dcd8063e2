// The live preview beside the editor: the open HTML file as the editor holds it,
// unsaved edits included, redrawn a moment after typing stops and after any save
// (a style sheet or script it uses may have changed). Its relative addresses lead
// to the project's own files, which the agent serves for the preview under a key
// of this run (see fs/preview_handler.cpp). The pane names the file it shows;
// while a style sheet or script is edited it keeps showing the last page, and it
// hides for any other file it cannot show.
import { fetchPreviewBase } from './agent-api.js';
import { onMarkedClean } from './editor-save.js';
import { onTabShown, onTabsChanged, tabText } from './editor.js';
import { fileExtension } from './paths.js';
import { state } from './state.js';

// The user's choice (the toggle); the pane shows only when there is something to show.
export let isPreviewOpen = false;
// Typing pauses this long before the page is drawn again.
const TYPING_DELAY_MS = 350;

// The HTML file shown, and the text it was last drawn from.
let previewPath = null;
let previewHtml = null;
let shownHtml = null;
let loads = 0;
let listening = false;
let waitingForFrame = false;
let redrawTimer = null;

const isHtml = (path) => fileExtension(path) === 'html';
// What a page uses: while these are edited the page that uses them stays in view.
const pageParts = new Set(['css', 'js', 'mjs', 'json', 'svg', 'png', 'jpg', 'jpeg', 'gif', 'webp']);

function container() {
  return document.getElementById('preview-container');
}

// The HTML file the preview is for now: the open one, or (while a part of a page is
// edited) the page shown last, if its tab is still open. Null: nothing to show.
function target() {
  const current = state.currentFilePath;
  if (current === null) return null;
  if (isHtml(current)) return current;
  if (previewPath !== null && pageParts.has(fileExtension(current)) && tabText(previewPath) !== undefined) return previewPath;
  return null;
}

function showPane(shown) {
  container().style.display = shown ? 'flex' : 'none';
}

export function togglePreview(forceOpen = false) {
  isPreviewOpen = forceOpen === true ? true : !isPreviewOpen;
  showPane(isPreviewOpen);
  if (isPreviewOpen) refreshPreview();
}

// The frame loads the preview page (preview.html), which asks for the HTML once
// it is ready and becomes it. That page has a content policy of its own: the
// previewed page loads what it names, while the studio's policy stays the
// studio's. The frame is sandboxed without same-origin rights: the previewed page
// runs its scripts under an origin of its own and cannot reach the studio or the
// agent's API.
function handOver(event) {
  const frame = document.getElementById('preview-frame');
  if (!waitingForFrame || event.source !== frame.contentWindow || !event.data || event.data.vantrelPreviewReady !== true) return;
  // The frame keeps its window across loads: a ready from a load already replaced (its
  // message still on the way) would take the HTML, which the next load never gets.
  if (event.data.load !== String(loads)) return;
  waitingForFrame = false;
  frame.contentWindow.postMessage({ vantrelPreview: true, html: previewHtml }, '*');
}

// The page's text with a base address in front, so that "style.css" or
// "img/logo.png" lead to the project's files beside the HTML file.
function withBase(html, path, folderBase) {
  const folder = path.includes('/') ? path.slice(0, path.lastIndexOf('/') + 1) : '';
  const href = folderBase + folder.split('/').map(encodeURIComponent).join('/');
  const tag = '<base href="' + href.replace(/"/g, '%22') + '">';
  // After a doctype, which must stay first or the page would be drawn in quirks mode.
  const doctype = /^\s*<!doctype[^>]*>/i.exec(html);
  return doctype ? doctype[0] + tag + html.slice(doctype[0].length) : tag + html;
}

// Asked for at every drawing: the key is the project's, and a new project has a new one.
async function previewBase() {
  try {
    return (await fetchPreviewBase()).base;
  } catch {
    // Without it the page still shows, only its own files do not load.
    return null;
  }
}

function loadPreview() {
  if (!listening) {
    window.addEventListener('message', handOver);
    listening = true;
  }
  waitingForFrame = true;
  loads += 1;
  document.getElementById('preview-frame').src = '/preview.html?load=' + loads;
}

// Draws the page now (when the preview is open and has something to show).
export async function refreshPreview() {
  clearTimeout(redrawTimer);
  redrawTimer = null;
  if (!isPreviewOpen) return;
  const path = target();
  showPane(path !== null);
  if (path === null) return;
  const html = path === state.currentFilePath ? state.editor.getValue() : tabText(path);
  previewPath = path;
  document.getElementById('preview-url').textContent = 'Live: ' + path;
  const folderBase = await previewBase();
  // A newer drawing may have begun while the base address came.
  if (previewPath !== path) return;
  shownHtml = html;
  previewHtml = folderBase === null ? html : withBase(html, path, folderBase);
  loadPreview();
}

export function reloadPreview() {
  if (previewHtml !== null) loadPreview();
}

function redrawSoon() {
  clearTimeout(redrawTimer);
  redrawTimer = setTimeout(refreshPreview, TYPING_DELAY_MS);
}

// Tabs switched or text changed: hide or show at once, redraw once typing pauses.
function followTabs() {
  if (!isPreviewOpen) return;
  const path = target();
  showPane(path !== null);
  if (path === null) return;
  const html = path === state.currentFilePath ? state.editor.getValue() : tabText(path);
  if (path !== previewPath || html !== shownHtml) redrawSoon();
}

export function wirePreview() {
  document.getElementById('btn-toggle-preview').addEventListener('click', () => togglePreview());
  document.getElementById('btn-reload-preview').addEventListener('click', () => refreshPreview());
  onTabsChanged(followTabs);
  // A page coming into view opens the preview, or draws it now when it is open.
  onTabShown((path) => {
    if (!isHtml(path)) return;
    if (!isPreviewOpen) togglePreview(true);
    else refreshPreview();
  });
  // A save may change a style sheet, a script or an image the page uses.
  onMarkedClean(() => {
    if (isPreviewOpen && target() !== null) redrawSoon();
  });
}

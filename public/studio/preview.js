// The live preview of the open HTML file beside the editor.
import { state } from './state.js';

export let isPreviewOpen = false;
// The HTML shown, kept for Reload.
let previewHtml = null;
let loads = 0;
let listening = false;
let waitingForFrame = false;

export function togglePreview(forceOpen = false) {
  isPreviewOpen = forceOpen === true ? true : !isPreviewOpen;
  document.getElementById('preview-container').style.display = isPreviewOpen ? 'flex' : 'none';
  if (isPreviewOpen) refreshPreview();
}

// The frame loads the preview page (preview.html), which asks for the HTML once
// it is ready and becomes it. That page has a content policy of its own: the
// previewed page loads what it names, while the studio's policy (which would
// bind a page made from a local address such as blob:) stays the studio's. The
// frame is sandboxed without same-origin rights: the previewed page runs its
// scripts under an origin of its own and cannot reach the studio or the agent.
function handOver(event) {
  const frame = document.getElementById('preview-frame');
  if (!waitingForFrame || event.source !== frame.contentWindow || !event.data || event.data.vantrelPreviewReady !== true) return;
  waitingForFrame = false;
  frame.contentWindow.postMessage({ vantrelPreview: true, html: previewHtml }, '*');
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

export function refreshPreview() {
  if (state.currentFilePath === null) return;
  document.getElementById('preview-url').textContent = 'Live: ' + state.currentFilePath;
  previewHtml = state.editor.getValue();
  loadPreview();
}

export function reloadPreview() {
  if (previewHtml !== null) loadPreview();
}

export function wirePreview() {
  document.getElementById('btn-toggle-preview').addEventListener('click', () => togglePreview());
  document.getElementById('btn-reload-preview').addEventListener('click', reloadPreview);
}

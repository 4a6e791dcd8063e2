// The live preview of the open HTML file beside the editor.
import { state } from './state.js';

export let isPreviewOpen = false;
let previewAddress = null;

export function togglePreview(forceOpen = false) {
  isPreviewOpen = forceOpen === true ? true : !isPreviewOpen;
  document.getElementById('preview-container').style.display = isPreviewOpen ? 'flex' : 'none';
  if (isPreviewOpen) refreshPreview();
}

// The frame is sandboxed without same-origin rights: the previewed page runs
// its scripts under an origin of its own and cannot reach the studio or the agent.
export function refreshPreview() {
  if (state.currentFilePath === null) return;
  document.getElementById('preview-url').textContent = 'Live: ' + state.currentFilePath;
  const superseded = previewAddress;
  previewAddress = URL.createObjectURL(new Blob([state.editor.getValue()], { type: 'text/html' }));
  document.getElementById('preview-frame').src = previewAddress;
  if (superseded) URL.revokeObjectURL(superseded);
}

export function reloadPreview() {
  if (previewAddress) document.getElementById('preview-frame').src = previewAddress;
}

export function wirePreview() {
  document.getElementById('btn-toggle-preview').addEventListener('click', () => togglePreview());
  document.getElementById('btn-reload-preview').addEventListener('click', reloadPreview);
}

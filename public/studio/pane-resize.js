// The sidebar, the chat and the editor/preview split follow the user's drags on
// the bars between them; the sizes are kept in the browser as shares of the
// window's width, so a narrower window narrows each column in proportion, and the
// columns give way before the editor does: the editor keeps 400 px beside a preview.
const LAYOUT_KEY = 'vantrel.layout';
const SIDEBAR = { min: 140, maxShare: 0.4 };
const CHAT = { min: 220, maxShare: 0.45 };
const EDITOR_SHARE = { min: 0.2, max: 0.85 };
// Room for the editor's 400 px beside a preview (the style sheet gives the editor
// 400 px while that is at most three quarters of the room).
const WORKSPACE_MIN_PX = 540;

const clamp = (value, low, high) => Math.min(Math.max(value, low), Math.max(low, high));
const share = (value) => Number.isFinite(value) && value > 0 && value < 1;

// Sizes kept as pixels by an earlier studio become shares of this window.
function keptLayout() {
  try {
    const kept = JSON.parse(localStorage.getItem(LAYOUT_KEY));
    if (!kept || typeof kept !== 'object') return {};
    const width = window.innerWidth;
    const layout = {};
    for (const column of ['sidebar', 'chat']) {
      if (share(kept[column + 'Share'])) layout[column + 'Share'] = kept[column + 'Share'];
      else if (Number.isFinite(kept[column]) && kept[column] > 0) layout[column + 'Share'] = kept[column] / width;
    }
    if (Number.isFinite(kept.editorShare)) layout.editorShare = kept.editorShare;
    return layout;
  } catch {
    return {};
  }
}

let layout = {};

// Sizes the user never set come from the style sheet, which narrows the columns on
// a small window.
function apply() {
  const width = window.innerWidth;
  const sidebar = document.querySelector('.sidebar');
  const chat = document.querySelector('.ai-panel');
  sidebar.style.width = '';
  chat.style.width = '';
  let left = share(layout.sidebarShare)
    ? clamp(layout.sidebarShare * width, SIDEBAR.min, width * SIDEBAR.maxShare)
    : sidebar.getBoundingClientRect().width;
  let right = share(layout.chatShare)
    ? clamp(layout.chatShare * width, CHAT.min, width * CHAT.maxShare)
    : chat.getBoundingClientRect().width;
  // Too little left for the editor and a preview: both columns give way, each in
  // proportion to what it has above its least.
  const missing = WORKSPACE_MIN_PX - (width - left - right);
  const spare = Math.max(0, left - SIDEBAR.min) + Math.max(0, right - CHAT.min);
  let squeezed = false;
  if (missing > 0 && spare > 0) {
    const part = Math.min(1, missing / spare);
    left -= Math.max(0, left - SIDEBAR.min) * part;
    right -= Math.max(0, right - CHAT.min) * part;
    squeezed = true;
  }
  // To a hundredth of a pixel, so the same window gives the same widths after a reload.
  const px = (value) => Math.round(value * 100) / 100 + 'px';
  if (squeezed || share(layout.sidebarShare)) sidebar.style.width = px(left);
  if (squeezed || share(layout.chatShare)) chat.style.width = px(right);
  if (Number.isFinite(layout.editorShare)) {
    const editorShare = clamp(layout.editorShare, EDITOR_SHARE.min, EDITOR_SHARE.max);
    document.getElementById('workspace-panes').style.setProperty('--editor-share', editorShare * 100 + '%');
  }
}

// change: { sidebar, chat } in pixels of this window, { editorShare } as a share.
function keep(change) {
  const width = window.innerWidth;
  const next = { ...layout };
  if (Number.isFinite(change.sidebar)) next.sidebarShare = change.sidebar / width;
  if (Number.isFinite(change.chat)) next.chatShare = change.chat / width;
  if (Number.isFinite(change.editorShare)) next.editorShare = change.editorShare;
  layout = next;
  apply();
  try {
    localStorage.setItem(LAYOUT_KEY, JSON.stringify(layout));
  } catch {
    // A full storage keeps the sizes for this visit only.
  }
}

// A drag on `bar`: sizeAt(pointer x) gives the change to keep.
function draggable(bar, sizeAt) {
  bar.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    bar.setPointerCapture(event.pointerId);
    // The preview's frame would take the pointer's moves as it passes over it.
    document.body.classList.add('pane-resizing');
    const move = (moved) => keep(sizeAt(moved.clientX));
    const end = () => {
      document.body.classList.remove('pane-resizing');
      bar.removeEventListener('pointermove', move);
      bar.removeEventListener('pointerup', end);
      bar.removeEventListener('pointercancel', end);
    };
    bar.addEventListener('pointermove', move);
    bar.addEventListener('pointerup', end);
    bar.addEventListener('pointercancel', end);
  });
}

// A focused bar moves with the arrows: Left and Right by 20 px (100 with Shift).
const KEY_STEP_PX = 20;
const KEY_STEP_LARGE_PX = 100;

// bar: the splitter; label: what it resizes; size(): { now, min, max } in its unit;
// step(px): the change to keep for a move of px pixels to the right.
function keyboardResizable(bar, label, size, step) {
  bar.tabIndex = 0;
  bar.setAttribute('aria-label', label);
  const tell = () => {
    const { now, min, max } = size();
    bar.setAttribute('aria-valuenow', String(Math.round(now)));
    bar.setAttribute('aria-valuemin', String(Math.round(min)));
    bar.setAttribute('aria-valuemax', String(Math.round(max)));
  };
  bar.addEventListener('focus', tell);
  bar.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
    event.preventDefault();
    const px = (event.shiftKey ? KEY_STEP_LARGE_PX : KEY_STEP_PX) * (event.key === 'ArrowLeft' ? -1 : 1);
    keep(step(px));
    tell();
  });
  tell();
}

export function wirePaneResizing() {
  layout = keptLayout();
  const sidebar = document.querySelector('.sidebar');
  const chat = document.querySelector('.ai-panel');
  const panes = document.getElementById('workspace-panes');
  draggable(document.getElementById('resize-sidebar'), (x) => ({ sidebar: x - sidebar.getBoundingClientRect().left }));
  draggable(document.getElementById('resize-chat'), (x) => ({ chat: chat.getBoundingClientRect().right - x }));
  draggable(document.getElementById('resize-preview'), (x) => {
    const box = panes.getBoundingClientRect();
    return { editorShare: (x - box.left) / Math.max(1, box.width) };
  });
  addEventListener('resize', apply);
  apply();
  const width = (element) => element.getBoundingClientRect().width;
  keyboardResizable(document.getElementById('resize-sidebar'), 'Ancho del explorador de archivos',
    () => ({ now: width(sidebar), min: SIDEBAR.min, max: window.innerWidth * SIDEBAR.maxShare }),
    (px) => ({ sidebar: clamp(width(sidebar) + px, SIDEBAR.min, window.innerWidth * SIDEBAR.maxShare) }));
  keyboardResizable(document.getElementById('resize-chat'), 'Ancho del panel del asistente',
    () => ({ now: width(chat), min: CHAT.min, max: window.innerWidth * CHAT.maxShare }),
    (px) => ({ chat: clamp(width(chat) - px, CHAT.min, window.innerWidth * CHAT.maxShare) }));
  const editorPane = document.getElementById('editor-container');
  const share = () => width(editorPane) / Math.max(1, width(panes));
  keyboardResizable(document.getElementById('resize-preview'), 'Reparto entre el editor y la vista previa (% del editor)',
    () => ({ now: share() * 100, min: EDITOR_SHARE.min * 100, max: EDITOR_SHARE.max * 100 }),
    (px) => ({ editorShare: clamp(share() + px / Math.max(1, width(panes)), EDITOR_SHARE.min, EDITOR_SHARE.max) }));
}

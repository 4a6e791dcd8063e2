// The sidebar, the chat and the editor/preview split follow the user's drags on
// the bars between them; the sizes are kept in the browser, within what the
// window leaves room for.
const LAYOUT_KEY = 'vantrel.layout';
const SIDEBAR = { min: 140, maxShare: 0.4 };
const CHAT = { min: 220, maxShare: 0.45 };
const EDITOR_SHARE = { min: 0.2, max: 0.85 };

const clamp = (value, low, high) => Math.min(Math.max(value, low), Math.max(low, high));

function keptLayout() {
  try {
    const kept = JSON.parse(localStorage.getItem(LAYOUT_KEY));
    return kept && typeof kept === 'object' ? kept : {};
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
  if (Number.isFinite(layout.sidebar)) sidebar.style.width = clamp(layout.sidebar, SIDEBAR.min, width * SIDEBAR.maxShare) + 'px';
  if (Number.isFinite(layout.chat)) chat.style.width = clamp(layout.chat, CHAT.min, width * CHAT.maxShare) + 'px';
  if (Number.isFinite(layout.editorShare)) {
    const share = clamp(layout.editorShare, EDITOR_SHARE.min, EDITOR_SHARE.max);
    document.getElementById('workspace-panes').style.setProperty('--editor-share', share * 100 + '%');
  }
}

function keep(change) {
  layout = { ...layout, ...change };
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

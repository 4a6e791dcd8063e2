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
}

// The sidebar's tree of the project's files; a click on a file opens it.
// A worker reads the tree; the rows are drawn a slice at a time so that a
// project of a hundred thousand entries shows its first screenful at once and
// never holds the page for long.
import { openTreeWorker } from './agent-api.js';
import { loadFile } from './editor.js';

const SLICE_MS = 12;

let currentDrawing = null;
let treeDrawn = false;

// Whether a project's tree has been drawn (a folder has been chosen).
export const treeShown = () => treeDrawn;

// Resolves once every row is drawn, or when a newer refresh takes over.
export function refreshSidebarTree() {
  currentDrawing?.stop();
  const drawing = new TreeDrawing();
  currentDrawing = drawing;
  return drawing.finished;
}

class TreeDrawing {
  constructor() {
    this.tree = document.getElementById('file-tree');
    this.batches = [];
    this.cursor = 0;  // into the first batch
    this.pending = document.createDocumentFragment();  // the slice's rows
    this.cleared = false;
    this.received = false;
    this.scheduled = false;
    this.stopped = false;
    this.finished = new Promise((resolve) => { this.finish = resolve; });
    this.worker = openTreeWorker({});
    this.worker.onmessage = ({ data }) => this.take(data);
    this.worker.onerror = () => this.take({ failed: 'the tree worker failed' });
  }

  take(message) {
    if (this.stopped) return;
    if (message.failed !== undefined) {
      // A root the agent cannot list leaves the tree as it is.
      this.stop();
      return;
    }
    if (message.rows) this.batches.push(message.rows);
    if (message.done) {
      this.received = true;
      this.worker.terminate();
    }
    this.schedule();
  }

  schedule() {
    if (this.scheduled || this.stopped) return;
    this.scheduled = true;
    // The first slice draws now; later ones wait for the page's other work.
    if (!this.cleared) this.drawSlice();
    else yieldToPage(() => this.drawSlice());
  }

  drawSlice() {
    this.scheduled = false;
    if (this.stopped) return;
    if (!this.cleared) {
      this.tree.replaceChildren();
      this.cleared = true;
      treeDrawn = true;
    }
    const start = performance.now();
    while (this.batches.length && performance.now() - start < SLICE_MS) {
      const rows = this.batches[0];
      const end = Math.min(rows.length, this.cursor + 4 * 200);
      for (; this.cursor < end; this.cursor += 4) {
        this.pending.appendChild(treeRow(rows[this.cursor], rows[this.cursor + 1], rows[this.cursor + 2], rows[this.cursor + 3]));
      }
      if (this.cursor >= rows.length) {
        this.batches.shift();
        this.cursor = 0;
      }
    }
    // Rows go in every slice. Each layout costs about as much as the rows already
    // shown, so fewer, larger appends would draw sooner in all but hold the page
    // far longer in their last layout.
    this.tree.appendChild(this.pending);
    if (this.batches.length) this.schedule();
    else if (this.received) this.stop();
  }

  stop() {
    this.stopped = true;
    this.worker.terminate();
    this.batches = [];
    this.finish();
  }
}

function treeRow(nameText, path, isDir, depth) {
  const row = document.createElement('div');
  row.className = isDir ? 'tree-row folder' : 'tree-row';
  row.style.paddingLeft = depth * 15 + 10 + 'px';
  const name = document.createElement('span');
  name.className = 'tree-name';
  name.textContent = nameText;
  row.append(isDir ? '📂 ' : '📄 ', name);
  if (!isDir) row.addEventListener('click', () => loadFile(path));
  return row;
}

// Each slice is a task of its own, so input and painting get their turn between
// slices: a message on a private channel is not clamped as nested timers are,
// and the page's own message listeners never see it.
const channel = new MessageChannel();
const waiting = [];
channel.port1.onmessage = () => waiting.shift()?.();
function yieldToPage(next) {
  waiting.push(next);
  channel.port2.postMessage(null);
}

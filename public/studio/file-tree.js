// The sidebar's tree of the project's files; a click on a file opens it, a click
// on a folder folds or unfolds it (kept per project in this browser, so a refresh
// or a reload finds it as left), a right click offers the tree's actions.
// From the keyboard the tree is one stop of Tab: the arrows move among the rows
// (Right and Left unfold, fold and go to the parent), Enter opens or folds, F2
// renames, Delete deletes, and the context-menu key or Shift+F10 opens the menu.
// A worker reads the tree and sends its rows in batches. On a large project only
// the rows in view (and a margin) are elements, so a hundred thousand entries or
// a million cost the page no more than a screenful; a small project's rows are
// all drawn, as they always were.
import { openTreeWorker } from './agent-api.js';
import { loadFile } from './editor.js';
import { markTreeRow, noteProjectChanged } from './git-status.js';
import { keepShowHiddenFiles, showHiddenFiles } from './hidden-files.js';
import { isDotPath } from './paths.js';
import { openProjectRoot } from './open-project-root.js';
import { FoldedRows } from './tree-folding.js';
import { TreeRows } from './tree-rows.js';
import { ALL_ROWS_UP_TO, MAX_SCROLL_PX, treeWindow, windowSteps } from './tree-window.js';

// Until a row has been laid out and measured.
const ROW_HEIGHT_GUESS = 25;

let currentDrawing = null;
let treeDrawn = false;
let sidebar = null;

// Whether a project's tree has been drawn (a folder has been chosen).
export const treeShown = () => treeDrawn;

// The rows the sidebar shows (a TreeRows), or null before a project's tree came.
export const sidebarTreeRows = () => sidebar?.rows ?? null;

const FOLDED_PREFIX = 'vantrel.folded:';
let foldedRoot = null;
let folded = new Set();

// The folded folders of the project open now, read from this browser once per project.
function foldedFolders() {
  const root = openProjectRoot() ?? '';
  if (root !== foldedRoot) {
    foldedRoot = root;
    try {
      const kept = JSON.parse(localStorage.getItem(FOLDED_PREFIX + root));
      folded = new Set(Array.isArray(kept) ? kept.filter((path) => typeof path === 'string') : []);
    } catch {
      folded = new Set();
    }
  }
  return folded;
}

function keepFolded() {
  try {
    if (folded.size) localStorage.setItem(FOLDED_PREFIX + foldedRoot, JSON.stringify([...folded]));
    else localStorage.removeItem(FOLDED_PREFIX + foldedRoot);
  } catch {
    // A full store only loses the folding.
  }
}

export const isFolded = (path) => foldedFolders().has(path);

// Folds or unfolds a folder (open: true unfolds, false folds, absent toggles).
export function setFolded(path, fold = !isFolded(path)) {
  const set = foldedFolders();
  if (fold === set.has(path)) return;
  if (fold) set.add(path);
  else set.delete(path);
  keepFolded();
  sidebar?.refold();
}

// A renamed or deleted folder's folding goes with it (to: null when deleted).
export function moveFolded(from, to) {
  const set = foldedFolders();
  for (const path of [...set]) {
    if (path !== from && !path.startsWith(from + '/')) continue;
    set.delete(path);
    if (to !== null) set.add(to + path.slice(from.length));
  }
  keepFolded();
}

// What a row asks for beyond opening and folding: its menu, rename and delete.
// Those actions use the tree in turn, so they hand themselves over (see
// wireTreeActions in tree-actions.js) rather than being imported here.
let treeActions = { openMenu() {}, rename() {}, remove() {} };
export function handleTreeActions(actions) {
  treeActions = actions;
}

// Resolves once every row has arrived, or when a newer refresh takes over.
export function refreshSidebarTree() {
  noteProjectChanged();
  currentDrawing?.stop();
  sidebar ??= new SidebarRows(document.getElementById('file-tree'));
  const drawing = new TreeDrawing(sidebar);
  currentDrawing = drawing;
  // Only a caller in this same task may share the reading: a reading begun earlier
  // may predate changes the caller knows of.
  drawing.joinable = true;
  queueMicrotask(() => { drawing.joinable = false; });
  return drawing.finished;
}

// The sidebar's "hidden files" switch: the tree is read again with or without them.
export function wireHiddenFilesToggle() {
  const toggle = document.getElementById('show-hidden-files');
  toggle.checked = showHiddenFiles();
  toggle.addEventListener('change', () => {
    keepShowHiddenFiles(toggle.checked);
    if (treeDrawn) refreshSidebarTree();
  });
}

// The first `count` file paths of the tree the sidebar began reading in this task
// (as the folder picker opens a project), so that the project context needs no
// reading of its own; files under a name starting with "." are passed over, as the
// context never takes them by itself: resolves with the paths (fewer in a small project), null when
// the root cannot be listed, undefined when there is no such reading or a newer
// one took over.
export function sidebarFirstFiles(count) {
  if (!currentDrawing?.joinable) return Promise.resolve(undefined);
  return currentDrawing.firstFiles(count);
}

// One reading of the tree: its rows arrive in batches.
class TreeDrawing {
  constructor(view) {
    this.view = view;
    this.rows = new TreeRows();
    this.received = false;
    this.stopped = false;
    this.joinable = false;
    this.fileWaits = [];
    this.firstPaths = [];  // the files among the rows scanned so far, for fileWaits
    this.scanned = 0;
    this.finished = new Promise((resolve) => { this.finish = resolve; });
    this.worker = openTreeWorker({ hidden: showHiddenFiles() });
    this.worker.onmessage = ({ data }) => this.take(data);
    this.worker.onerror = () => this.take({ failed: 'the tree worker failed' });
  }

  take(message) {
    if (this.stopped) return;
    if (message.failed !== undefined) {
      // A root the agent cannot list leaves the tree as it is.
      this.stop(null);
      return;
    }
    if (message.rows) this.rows.add(message.rows);
    if (message.done) this.received = true;
    this.answerFileWaits();
    // The rows replace the shown ones once they cover the view, so a refresh
    // does not blank a sidebar scrolled far down while its rows come in.
    if (this.view.rows === this.rows) this.view.grew(this.received);
    else if (this.received || this.view.coveredBy(this.rows.count)) {
      this.view.show(this.rows, this.received);
      treeDrawn = true;
    }
    if (this.received) this.stop();
  }

  firstFiles(count) {
    return new Promise((resolve) => {
      this.fileWaits.push({ count, resolve });
      this.answerFileWaits();
    });
  }

  answerFileWaits() {
    const wanted = Math.max(0, ...this.fileWaits.map(({ count }) => count));
    for (; this.scanned < this.rows.count && this.firstPaths.length < wanted; this.scanned++) {
      const path = this.rows.filePath(this.scanned);
      if (path !== null && !isDotPath(path)) this.firstPaths.push(path);
    }
    this.fileWaits = this.fileWaits.filter(({ count, resolve }) => {
      if (this.firstPaths.length < count && !this.received) return true;
      resolve(this.firstPaths.slice(0, count));
      return false;
    });
  }

  // outcome: what a wait for the first files gets if the rows did not all come.
  stop(outcome = undefined) {
    if (this.stopped) return;
    this.stopped = true;
    this.worker.terminate();
    for (const { resolve } of this.fileWaits) resolve(outcome);
    this.fileWaits = [];
    this.finish();
  }
}

// The rows of #file-tree: its direct children are the rows in the window, in the
// tree's order; its ::before and ::after stand for the rows above and below.
class SidebarRows {
  constructor(element) {
    this.element = element;
    this.rows = null;
    this.shown = null;  // the rows that show, folded folders' contents left out
    this.start = 0;
    this.end = 0;
    this.rowHeight = 0;
    this.complete = false;  // every row of this tree has arrived
    this.drawSoon = false;
    this.active = 0;  // the shown row that Tab comes back to
    this.activePath = null;
    element.setAttribute('role', 'tree');
    element.setAttribute('aria-label', 'Archivos del proyecto');
    element.addEventListener('scroll', () => this.draw(), { passive: true });
    // Beside the rows: the actions that make something at the project's top.
    element.addEventListener('contextmenu', (event) => {
      if (event.target !== element || !this.rows) return;
      event.preventDefault();
      treeActions.openMenu(event, null);
    });
    element.addEventListener('focusin', (event) => {
      const row = event.target.closest?.('.tree-row');
      if (row && row.parentElement === element) this.markActive(Number(row.dataset.index));
    });
    element.addEventListener('keydown', (event) => this.key(event));
    new ResizeObserver(() => this.draw()).observe(element);
  }

  markActive(index) {
    if (!this.shown || this.shown.count === 0) return;
    this.active = Math.max(0, Math.min(index, this.shown.count - 1));
    this.activePath = this.shown.row(this.active).path;
    for (const row of this.element.children) row.tabIndex = Number(row.dataset.index) === this.active ? 0 : -1;
  }

  // The active row again after the shown rows changed: where it was, or found by its path nearby.
  findActive() {
    const total = this.shown.count;
    if (total === 0 || this.activePath === null) {
      this.active = 0;
      return;
    }
    const near = Math.min(this.active, total - 1);
    const SEARCH = 2000;
    for (let step = 0; step <= SEARCH; step++) {
      for (const index of [near - step, near + step]) {
        if (index >= 0 && index < total && this.shown.row(index).path === this.activePath) {
          this.active = index;
          return;
        }
      }
    }
    this.active = near;
  }

  // Puts the row in view (drawing it when it is not an element yet) and the focus on it.
  focusRow(index) {
    if (!this.shown || this.shown.count === 0) return;
    index = Math.max(0, Math.min(index, this.shown.count - 1));
    const { element } = this;
    if (index < this.start || index >= this.end) {
      const height = this.rowHeight || ROW_HEIGHT_GUESS;
      const total = this.shown.count;
      const capped = total * height > MAX_SCROLL_PX;
      element.scrollTop = capped
        ? index / Math.max(1, total) * (MAX_SCROLL_PX - element.clientHeight)
        : index * height - element.clientHeight / 2;
      this.draw();
    }
    this.markActive(index);
    const row = [...element.children].find((child) => Number(child.dataset.index) === index);
    if (!row) return;
    row.focus({ preventScroll: true });
    row.scrollIntoView({ block: 'nearest' });
  }

  rowsInView() {
    return Math.max(1, Math.floor(this.element.clientHeight / (this.rowHeight || ROW_HEIGHT_GUESS)) - 1);
  }

  key(event) {
    if (!this.shown || this.shown.count === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const index = this.active;
    const entry = this.shown.row(index);
    const move = (to) => {
      event.preventDefault();
      this.focusRow(to);
    };
    const contextKey = event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
    if (event.shiftKey && !contextKey) return;
    switch (event.key) {
      case 'ArrowDown': return move(index + 1);
      case 'ArrowUp': return move(index - 1);
      case 'Home': return move(0);
      case 'End': return move(this.shown.count - 1);
      case 'PageDown': return move(index + this.rowsInView());
      case 'PageUp': return move(index - this.rowsInView());
      case 'ArrowRight':
        if (!entry.isDir) return;
        event.preventDefault();
        if (isFolded(entry.path)) this.foldKeepingFocus(entry.path, false);
        else if (index + 1 < this.shown.count && this.shown.row(index + 1).depth > entry.depth) this.focusRow(index + 1);
        return;
      case 'ArrowLeft': {
        event.preventDefault();
        if (entry.isDir && !isFolded(entry.path)) {
          this.foldKeepingFocus(entry.path, true);
          return;
        }
        for (let up = index - 1; up >= 0; up--) {
          if (this.shown.row(up).depth < entry.depth) {
            this.focusRow(up);
            return;
          }
        }
        return;
      }
      case 'Enter':
      case ' ':
        event.preventDefault();
        if (entry.isDir) this.foldKeepingFocus(entry.path);
        else loadFile(entry.path);
        return;
      case 'F2':
        event.preventDefault();
        treeActions.rename(treeEntry(entry));
        return;
      case 'Delete':
        event.preventDefault();
        treeActions.remove(treeEntry(entry));
        return;
      default:
        if (!contextKey) return;
        event.preventDefault();
        this.openMenuAt(index, entry);
    }
  }

  foldKeepingFocus(path, fold) {
    setFolded(path, fold);
    this.focusRow(this.active);
  }

  openMenuAt(index, entry) {
    const row = [...this.element.children].find((child) => Number(child.dataset.index) === index);
    const box = (row ?? this.element).getBoundingClientRect();
    treeActions.openMenu({ clientX: box.left + 24, clientY: box.bottom }, treeEntry(entry), { returnFocus: row ?? this.element });
  }

  // Whether `count` rows of a new tree fill what is in view now.
  coveredBy(count) {
    return this.rows === null || count >= this.end;
  }

  show(rows, complete) {
    this.rows = rows;
    this.complete = complete;
    this.shown = new FoldedRows(rows, foldedFolders());
    this.findActive();
    // Nothing of the old tree is kept: the next drawing replaces every row.
    this.start = 0;
    this.end = 0;
    this.draw();
  }

  // A folder was folded or unfolded: the shown rows change below it.
  refold() {
    if (!this.rows) return;
    this.shown = new FoldedRows(this.rows, foldedFolders());
    this.findActive();
    const scrollTop = this.element.scrollTop;
    this.start = 0;
    this.end = 0;
    this.draw();
    this.element.scrollTop = scrollTop;
  }

  // More rows arrived: drawn once a frame while they stream in (each drawing lays
  // out the list), at once when they are all there.
  grew(all) {
    this.shown.update();
    this.complete = all;
    if (all) {
      this.draw();
      return;
    }
    if (this.drawSoon) return;
    this.drawSoon = true;
    requestAnimationFrame(() => {
      this.drawSoon = false;
      this.draw();
    });
  }

  draw() {
    if (!this.rows) return;
    const { element } = this;
    // Read the geometry before any change: a change would make the read lay out twice.
    const scrollTop = element.scrollTop;
    const viewHeight = element.clientHeight;
    this.measureRow();
    const total = this.shown.count;
    // While rows still arrive only a window is drawn, whatever the count so far:
    // a first batch drawn whole is hundreds of rows made and laid out in one task,
    // and a large tree windows them again a moment later anyway.
    const wanted = treeWindow({
      total, rowHeight: this.rowHeight || ROW_HEIGHT_GUESS, viewHeight, scrollTop,
      allUpTo: this.complete ? ALL_ROWS_UP_TO : 0,
    });
    // A row that goes away with the focus on it would leave the focus nowhere.
    const focused = document.activeElement;
    const hadFocus = focused !== element && element.contains(focused);
    const steps = windowSteps(this, wanted);
    if (steps.replace) {
      element.replaceChildren(this.rowRange(wanted.start, wanted.end));
    } else {
      for (let i = 0; i < steps.dropFront; i++) element.firstElementChild.remove();
      for (let i = 0; i < steps.dropBack; i++) element.lastElementChild.remove();
      if (steps.addFront) element.prepend(this.rowRange(wanted.start, this.start));
      if (steps.addBack) element.append(this.rowRange(this.end, wanted.end));
    }
    this.start = wanted.start;
    this.end = wanted.end;
    this.keepOneTabStop();
    if (hadFocus && !focused.isConnected) {
      const row = [...element.children].find((child) => Number(child.dataset.index) === this.active);
      (row ?? element).focus({ preventScroll: true });
    }
    // Not the element's padding: a flex item is never shorter than its padding.
    const padded = wanted.padTop > 0 || wanted.padBottom > 0;
    element.style.setProperty('--rows-above', wanted.padTop + 'px');
    element.style.setProperty('--rows-below', wanted.padBottom + 'px');
    // The first drawing of a large tree guessed the rows' height: draw again measured.
    if (!this.rowHeight && padded && this.measureRow()) this.draw();
  }

  // The height of a laid-out row; true when it was measured now for the first time.
  measureRow() {
    const row = this.element.firstElementChild;
    if (!row || !row.classList.contains('tree-row')) return false;
    const height = row.getBoundingClientRect().height;
    if (!(height > 0)) return false;
    const first = !this.rowHeight;
    this.rowHeight = height;
    return first;
  }

  rowRange(from, to) {
    const rows = document.createDocumentFragment();
    for (let i = from; i < to; i++) {
      const row = treeRow(this.shown.row(i));
      row.dataset.index = String(i);
      row.tabIndex = i === this.active ? 0 : -1;
      rows.appendChild(row);
    }
    return rows;
  }

  // Tab comes into the tree once: at the active row when it is drawn, else at the
  // tree itself, whose keys then go on from the active row.
  keepOneTabStop() {
    const drawn = this.active >= this.start && this.active < this.end;
    this.element.tabIndex = drawn ? -1 : 0;
  }
}

const treeEntry = ({ path, isDir, name }) => ({ path, isDir, name });

function treeRow(entry) {
  const { name: nameText, path, isDir, depth } = entry;
  const row = document.createElement('div');
  const closed = isDir && isFolded(path);
  row.setAttribute('role', 'treeitem');
  row.setAttribute('aria-level', String(depth + 1));
  if (isDir) row.setAttribute('aria-expanded', String(!closed));
  row.className = isDir ? 'tree-row folder' + (closed ? ' folded' : '') : 'tree-row';
  row.style.paddingLeft = depth * 15 + 10 + 'px';
  row.dataset.path = path;
  markTreeRow(row);
  const name = document.createElement('span');
  name.className = 'tree-name';
  name.textContent = nameText;
  row.append(isDir ? (closed ? '📁 ' : '📂 ') : '📄 ', name);
  row.addEventListener('click', () => (isDir ? setFolded(path) : loadFile(path)));
  row.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    treeActions.openMenu(event, { path, isDir, name: nameText });
  });
  return row;
}

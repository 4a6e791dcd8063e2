// Which of the tree's rows show when some folders are folded: a folded folder's
// row shows, the rows below it (every deeper row that follows) do not. With no
// folder folded every row shows and nothing is worked out. No DOM here, so node
// can test it.
export class FoldedRows {
  // rows: a TreeRows (or anything with count and row(i)); folded: a Set of folder paths.
  constructor(rows, folded) {
    this.rows = rows;
    this.folded = folded;
    this.restart();
  }

  // Works the shown rows out again (after a fold or unfold).
  restart() {
    this.shown = new Uint32Array(1024);
    this.shownCount = 0;
    this.scanned = 0;
    this.hideBelow = -1;  // rows deeper than this are inside a folded folder
    this.update();
  }

  // Takes in rows that arrived since.
  update() {
    if (this.folded.size === 0) return;
    const { rows } = this;
    for (; this.scanned < rows.count; this.scanned++) {
      const row = rows.row(this.scanned);
      if (this.hideBelow >= 0 && row.depth > this.hideBelow) continue;
      this.hideBelow = row.isDir && this.folded.has(row.path) ? row.depth : -1;
      if (this.shownCount === this.shown.length) {
        const grown = new Uint32Array(this.shown.length * 2);
        grown.set(this.shown);
        this.shown = grown;
      }
      this.shown[this.shownCount++] = this.scanned;
    }
  }

  get count() {
    return this.folded.size === 0 ? this.rows.count : this.shownCount;
  }

  // The tree's row at shown position `index`.
  row(index) {
    return this.rows.row(this.folded.size === 0 ? index : this.shown[index]);
  }
}

// The sidebar's rows as they travel from the tree worker and are kept on the page:
// a batch holds its names and paths each as one string with end offsets, and its
// depths and kinds as typed arrays. A million rows are then a few hundred objects
// on the page rather than millions of strings, whose garbage collection would
// hold the page's thread for a long time.

// Made in the worker, a row at a time.
export class RowBatchMaker {
  constructor() {
    this.clear();
  }

  clear() {
    this.names = '';
    this.paths = '';
    this.nameEnds = [];
    this.pathEnds = [];
    this.depths = [];
    this.dirs = [];
  }

  get size() {
    return this.depths.length;
  }

  add(name, path, isDir, depth) {
    this.names += name;
    this.nameEnds.push(this.names.length);
    this.paths += path;
    this.pathEnds.push(this.paths.length);
    this.depths.push(depth);
    this.dirs.push(isDir ? 1 : 0);
  }

  // The batch so far and the buffers postMessage may transfer; starts a new one.
  take() {
    const batch = {
      names: this.names,
      paths: this.paths,
      nameEnds: Uint32Array.from(this.nameEnds),
      pathEnds: Uint32Array.from(this.pathEnds),
      depths: Uint32Array.from(this.depths),
      dirs: Uint8Array.from(this.dirs),
    };
    this.clear();
    return { batch, transfer: [batch.nameEnds.buffer, batch.pathEnds.buffer, batch.depths.buffer, batch.dirs.buffer] };
  }
}

// Kept on the page: the batches in the tree's order, a row read by its index.
export class TreeRows {
  constructor() {
    this.batches = [];
    this.starts = [];  // the index of each batch's first row
    this.count = 0;
  }

  add(batch) {
    this.batches.push(batch);
    this.starts.push(this.count);
    this.count += batch.depths.length;
  }

  // { name, path, isDir, depth } of row `index` (0 <= index < count).
  row(index) {
    const [batch, at] = this.place(index);
    return {
      name: batch.names.slice(at ? batch.nameEnds[at - 1] : 0, batch.nameEnds[at]),
      path: pathAt(batch, at),
      isDir: batch.dirs[at] === 1,
      depth: batch.depths[at],
    };
  }

  // The path of row `index` when it is a file, else null.
  filePath(index) {
    const [batch, at] = this.place(index);
    return batch.dirs[at] === 1 ? null : pathAt(batch, at);
  }

  place(index) {
    let low = 0;
    let high = this.batches.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.starts[middle] <= index) low = middle;
      else high = middle - 1;
    }
    return [this.batches[low], index - this.starts[low]];
  }
}

const pathAt = (batch, at) => batch.paths.slice(at ? batch.pathEnds[at - 1] : 0, batch.pathEnds[at]);

// The sidebar's rows as they travel from the tree worker and are kept on the page:
// a batch holds its names and paths each as one run of UTF-8 bytes with end
// offsets, and its depths and kinds as typed arrays, all moved (not copied) from
// the worker. A million rows are then a few hundred objects on the page and no
// part of its script heap: kept as strings, their hundred megabytes made the
// page's collector run full collections that held the page for 70 ms and more
// while a large tree arrived. A row's text is decoded when it is drawn.
// The agent's names are valid Unicode (it sends U+FFFD for bytes that are not),
// so the bytes give back exactly the text that came.

// Made in the worker, a row at a time.
export class RowBatchMaker {
  constructor() {
    this.names = new ByteRun();
    this.paths = new ByteRun();
    this.clear();
  }

  clear() {
    this.nameEnds = [];
    this.pathEnds = [];
    this.depths = [];
    this.dirs = [];
  }

  get size() {
    return this.depths.length;
  }

  add(name, path, isDir, depth) {
    this.nameEnds.push(this.names.append(name));
    this.pathEnds.push(this.paths.append(path));
    this.depths.push(depth);
    this.dirs.push(isDir ? 1 : 0);
  }

  // The batch so far and the buffers postMessage may transfer; starts a new one.
  take() {
    const batch = {
      names: this.names.take(),
      paths: this.paths.take(),
      nameEnds: Uint32Array.from(this.nameEnds),
      pathEnds: Uint32Array.from(this.pathEnds),
      depths: Uint32Array.from(this.depths),
      dirs: Uint8Array.from(this.dirs),
    };
    this.clear();
    return { batch, transfer: [batch.names.buffer, batch.paths.buffer, batch.nameEnds.buffer, batch.pathEnds.buffer, batch.depths.buffer, batch.dirs.buffer] };
  }
}

// Texts written one after another as UTF-8 into one growing buffer. A million rows'
// text is most of the worker's work after parsing: written in place, it is never
// joined into long strings and encoded again (which took as long as the parsing).
class ByteRun {
  constructor() {
    this.bytes = new Uint8Array(1 << 16);
    this.length = 0;
  }

  // Adds `text`; returns the run's length in bytes after it.
  append(text) {
    // At most three bytes for each UTF-16 unit (a pair, two units, makes four).
    if (this.length + text.length * 3 > this.bytes.length) this.grow(this.length + text.length * 3);
    const { bytes } = this;
    let { length } = this;
    let i = 0;
    // Names are mostly ASCII: byte for unit, without the encoder's call.
    for (; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      if (unit >= 0x80) break;
      bytes[length++] = unit;
    }
    if (i < text.length) length += encoder.encodeInto(i ? text.slice(i) : text, bytes.subarray(length)).written;
    this.length = length;
    return length;
  }

  grow(least) {
    const larger = new Uint8Array(Math.max(least, this.bytes.length * 2));
    larger.set(this.bytes.subarray(0, this.length));
    this.bytes = larger;
  }

  // The bytes so far, in a buffer of their own; starts again.
  take() {
    const taken = this.bytes.slice(0, this.length);
    this.length = 0;
    return taken;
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
      name: textAt(batch.names, batch.nameEnds, at),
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

  // Whether a row has this path: compared as bytes, nothing decoded.
  hasPath(path) {
    const wanted = encoder.encode(path);
    for (const { paths, pathEnds } of this.batches) {
      for (let at = 0, start = 0; at < pathEnds.length; start = pathEnds[at++]) {
        if (pathEnds[at] - start === wanted.length && sameBytes(paths, start, wanted)) return true;
      }
    }
    return false;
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

const encoder = new TextEncoder();
const decoder = new TextDecoder();

const textAt = (bytes, ends, at) => decoder.decode(bytes.subarray(at ? ends[at - 1] : 0, ends[at]));
export const pathAt = (batch, at) => textAt(batch.paths, batch.pathEnds, at);

function sameBytes(bytes, from, wanted) {
  for (let i = 0; i < wanted.length; i++) if (bytes[from + i] !== wanted[i]) return false;
  return true;
}

// A batch's paths lowercased as one string, with each path's end in it, for
// searching them all at once (quick open); made on first use and kept with the batch.
export function lowerPathsOf(batch) {
  if (batch.lower) return batch.lower;
  const { pathEnds } = batch;
  const text = decoder.decode(batch.paths);
  let ends = pathEnds;
  // Only ASCII: a character is a byte. Else, and when lowercasing changes a length
  // (as "İ" does), the ends are counted path by path.
  let lower = text.length === batch.paths.length ? text.toLowerCase() : null;
  if (lower === null || lower.length !== text.length) {
    ends = new Uint32Array(pathEnds.length);
    const parts = [];
    let length = 0;
    for (let at = 0; at < pathEnds.length; at++) {
      const part = pathAt(batch, at).toLowerCase();
      parts.push(part);
      length += part.length;
      ends[at] = length;
    }
    lower = parts.join('');
  }
  batch.lower = { text: lower, ends };
  return batch.lower;
}

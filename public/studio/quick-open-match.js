// The quick-open list's matching: the project's files whose path holds the typed
// letters in order, best first. It reads the sidebar's row batches as they are
// (see tree-rows.js), so a hundred thousand entries take no copy of the tree, and
// the paths that hold the query whole are found by searching each batch's joined
// paths, not path by path. No DOM here, so node can test it.

import { lowerPathsOf, pathAt } from './tree-rows.js';

export const QUICK_OPEN_LIMIT = 50;

// How well a path holding `query` whole answers it: in its name (at the start,
// better) or only in its folders.
function wholeScore(path, query) {
  const nameStart = path.lastIndexOf('/') + 1;
  const inName = path.indexOf(query, nameStart);
  if (inName === nameStart) return 4;
  return inName > 0 ? 3 : 2;
}

function holdsInOrder(path, query) {
  let at = 0;
  for (let i = 0; i < query.length; i++) {
    at = path.indexOf(query[i], at) + 1;
    if (at === 0) return false;
  }
  return true;
}

// The best `limit` entries so far, best first: a higher score, then a shorter
// path, then the tree's order.
class Best {
  constructor(limit) {
    this.limit = limit;
    this.entries = [];
  }

  get full() {
    return this.entries.length >= this.limit;
  }

  offer(score, length, order, batch, at) {
    const { entries } = this;
    const worse = (e) => e.score < score || (e.score === score && (e.length > length || (e.length === length && e.order > order)));
    // Most offers on a large tree lose to the last entry: answered without a closure call.
    if (this.full) {
      const last = entries[entries.length - 1];
      if (last.score > score || (last.score === score && last.length <= length)) return;
    }
    let place = entries.length;
    while (place > 0 && worse(entries[place - 1])) place--;
    entries.splice(place, 0, { score, length, order, batch, at });
    if (entries.length > this.limit) entries.pop();
  }
}


const entryOf = ({ batch, at }) => ({ path: pathAt(batch, at), dir: batch.dirs[at] === 1 });

// rows: a TreeRows. Returns up to `limit` file paths, best first; among equals the
// shorter path, then the tree's order. An empty query lists the first files.
export function matchFiles(rows, text, limit = QUICK_OPEN_LIMIT) {
  return matchEntries(rows, text, { limit }).map(({ path }) => path);
}

// The same matching as entries { path, dir }; folders: true offers the folders
// too (the chat's @ list names either).
export function matchEntries(rows, text, { limit = QUICK_OPEN_LIMIT, folders = false } = {}) {
  const skipped = (batch, at) => !folders && batch.dirs[at] === 1;
  const query = text.toLowerCase().replace(/\s+/g, '');
  const batches = rows?.batches ?? [];
  const best = new Best(limit);
  if (!query) {
    for (const batch of batches) {
      for (let at = 0; at < batch.dirs.length && !best.full; at++) if (!skipped(batch, at)) best.offer(1, 0, best.entries.length, batch, at);
    }
    return best.entries.map(entryOf);
  }
  // Paths holding the query whole: each batch's joined paths searched at once.
  const whole = [];
  let first = 0;
  for (const batch of batches) {
    const { text: lowerPaths, ends: pathEnds } = lowerPathsOf(batch);
    const { dirs } = batch;
    const found = new Uint8Array(dirs.length);
    let at = 0;
    for (let hit = lowerPaths.indexOf(query); hit >= 0; hit = lowerPaths.indexOf(query, hit + 1)) {
      while (pathEnds[at] <= hit) at++;
      const end = pathEnds[at];
      if (hit + query.length > end || found[at] || skipped(batch, at)) continue;
      found[at] = 1;
      const path = lowerPaths.slice(at ? pathEnds[at - 1] : 0, end);
      best.offer(wholeScore(path, query), path.length, first + at, batch, at);
    }
    whole.push(found);
    first += dirs.length;
  }
  // The letters in order rank below every whole match: looked for only while the
  // list has room.
  first = 0;
  for (let b = 0; b < batches.length && !best.full; b++) {
    const { text: lowerPaths, ends: pathEnds } = lowerPathsOf(batches[b]);
    const { dirs } = batches[b];
    for (let at = 0; at < dirs.length; at++) {
      if (skipped(batches[b], at) || whole[b][at]) continue;
      const path = lowerPaths.slice(at ? pathEnds[at - 1] : 0, pathEnds[at]);
      if (holdsInOrder(path, query)) best.offer(1, path.length, first + at, batches[b], at);
    }
    first += dirs.length;
  }
  return best.entries.map(entryOf);
}

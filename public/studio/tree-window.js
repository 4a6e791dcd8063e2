// Which of the sidebar's rows exist at a given scroll position. Only the rows in
// view and a margin around them are elements; padding above and below them gives
// the list the scroll height of all its rows. No DOM here, so node can test it.

// Up to this many rows every row is an element, as a small project always was
// (the browser's own find-in-page still sees them all).
export const ALL_ROWS_UP_TO = 2000;
// Rows kept beyond each edge of the view, so a short scroll shows rows at once.
export const MARGIN_ROWS = 20;
// Browsers cap an element's height (Chromium near 33.5 million pixels); past this
// the scroll range stands for the rows in proportion instead of pixel for pixel.
export const MAX_SCROLL_PX = 30_000_000;

// total rows of rowHeight px each, a view of viewHeight px scrolled to scrollTop.
// Returns the rows [start, end) that exist and the padding above and below them.
export function treeWindow({
  total, rowHeight, viewHeight, scrollTop,
  margin = MARGIN_ROWS, allUpTo = ALL_ROWS_UP_TO, maxHeight = MAX_SCROLL_PX,
}) {
  if (total <= allUpTo || !(rowHeight > 0)) return { start: 0, end: total, padTop: 0, padBottom: 0 };
  const capped = total * rowHeight > maxHeight;
  const height = capped ? maxHeight : total * rowHeight;
  const inView = Math.max(1, viewHeight / rowHeight);
  const top = Math.max(0, Math.min(scrollTop, height - viewHeight));
  // The row at the view's top edge, with its fraction; in proportion when capped.
  let first = capped
    ? top / Math.max(1, height - viewHeight) * Math.max(0, total - inView)
    : top / rowHeight;
  first = Math.max(0, Math.min(first, total));
  const start = Math.max(0, Math.floor(first) - margin);
  const end = Math.min(total, Math.ceil(first + inView) + margin);
  const drawn = (end - start) * rowHeight;
  // Capped, row `first` sits at the view's top edge with the rows before it
  // stacked above, and the last row never reaches past the end.
  const padTop = capped
    ? Math.max(0, Math.min(top - (first - start) * rowHeight, height - drawn))
    : start * rowHeight;
  const padBottom = Math.max(0, height - padTop - drawn);
  return { start, end, padTop, padBottom };
}

// How to turn the rows [from.start, from.end) into [to.start, to.end) keeping the
// rows both hold: drop and add counts at each end, or replace everything when
// they share no row.
export function windowSteps(from, to) {
  if (to.start >= from.end || to.end <= from.start || from.start === from.end) {
    return { replace: true };
  }
  return {
    replace: false,
    dropFront: Math.max(0, to.start - from.start),
    addFront: Math.max(0, from.start - to.start),
    dropBack: Math.max(0, from.end - to.end),
    addBack: Math.max(0, to.end - from.end),
  };
}

// The chat's messages as data: each message the page shows is kept beside its element
// as { role, text, plain?, stopped?, note?, tool?: { summary, result } }, so the
// conversation is saved as what was said (never as the page's markup) and shown again
// through the same rendering as when it was new. No other module's imports here.
const shown = new WeakMap();

export function noteShown(element, entry) {
  shown.set(element, entry);
  return entry;
}

export const entryOf = (element) => shown.get(element);

// The entries of the messages still on the list, in order: the ones taken back (a
// "thinking" line, an answer still being written) are gone from it.
export function shownEntries(list = document.getElementById('chat-messages')) {
  const entries = [];
  for (const element of list.children) {
    const entry = shown.get(element);
    if (entry) entries.push(entry);
  }
  return entries;
}

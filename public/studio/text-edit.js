// One exact replacement in a text: the model names the text it wants changed,
// which must occur exactly once, so that it never changes a place it did not mean.

function occurrences(text, part) {
  let count = 0;
  for (let at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) count++;
  return count;
}

// { text } with the one occurrence of oldText replaced, or { error } saying why not.
export function replaceOnce(text, oldText, newText, path) {
  if (!oldText) return { error: 'old_text is empty: give the exact text to replace' };
  const count = occurrences(text, oldText);
  if (count === 0) {
    return { error: 'old_text was not found in ' + path + '; read the file and copy the exact text, spaces and line breaks included' };
  }
  if (count > 1) {
    return { error: 'old_text occurs ' + count + ' times in ' + path + '; include more of the lines around it so that it occurs once' };
  }
  const at = text.indexOf(oldText);
  return { text: text.slice(0, at) + newText + text.slice(at + oldText.length) };
}

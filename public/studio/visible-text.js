// Text the user is asked to approve (a command, a path, a file's lines) shown
// with every character that could hide or reorder what it says made visible:
// controls, bidirectional overrides, zero-width and other invisible marks,
// unusual spaces. Each such character appears as its code point, e.g. ⟨U+202E⟩.

const HIDDEN = /[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}\p{Zs}\u115F\u1160\u17B4\u17B5\u180B-\u180F\u3164\uFE00-\uFE0F\uFFA0]/u;
const HIDDEN_ALL = new RegExp(HIDDEN.source, 'gu');

// Characters that show as what they are: the ordinary space, line feed and tab,
// and a carriage return that only ends a line.
function plainAt(text, index) {
  const character = text[index];
  if (character === ' ' || character === '\n' || character === '\t') return true;
  return character === '\r' && (index + 1 === text.length || text[index + 1] === '\n');
}

export function codePointLabel(character) {
  return '⟨U+' + character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + '⟩';
}

// The text as pieces: { text } shown as it is, { mark } standing for a hidden character.
export function visiblePieces(text) {
  const source = String(text);
  const pieces = [];
  let last = 0;
  for (const match of source.matchAll(HIDDEN_ALL)) {
    if (plainAt(source, match.index)) continue;
    if (match.index > last) pieces.push({ text: source.slice(last, match.index) });
    pieces.push({ mark: codePointLabel(match[0]) });
    last = match.index + match[0].length;
  }
  if (last < source.length) pieces.push({ text: source.slice(last) });
  return pieces;
}

export const hasHiddenCharacters = (text) => visiblePieces(text).some((piece) => 'mark' in piece);

// The same as plain text, for places that take only text.
export function visibleString(text) {
  return visiblePieces(text).map((piece) => piece.text ?? piece.mark).join('');
}

// Fills an element with the text, each mark in a span of its own so the page
// can set it apart from the characters around it.
export function setVisibleText(element, text) {
  element.replaceChildren(...visiblePieces(text).map((piece) => {
    if ('text' in piece) return document.createTextNode(piece.text);
    const mark = document.createElement('span');
    mark.className = 'hidden-character';
    mark.textContent = piece.mark;
    return mark;
  }));
}

// Text the user is asked to approve (a command, a path, a file's lines) shown
// with every character that could hide or reorder what it says made visible:
// controls, bidirectional overrides, zero-width and other invisible marks,
// unusual spaces. Each such character appears as its code point, e.g. ⟨U+202E⟩.

const HIDDEN = /[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}\p{Zs}\u115F\u1160\u17B4\u17B5\u180B-\u180F\u3164\uFE00-\uFE0F\uFFA0]/u;
const HIDDEN_ALL = new RegExp(HIDDEN.source, 'gu');

// Characters that show as what they are: the ordinary space, line feed and tab,
// and a carriage return that only ends a line. In a single line (a path) a line
// feed or a tab would only show as a space: there they are marked too.
function plainAt(text, index, singleLine) {
  const character = text[index];
  if (character === ' ') return true;
  if (singleLine) return false;
  if (character === '\n' || character === '\t') return true;
  return character === '\r' && (index + 1 === text.length || text[index + 1] === '\n');
}

export function codePointLabel(character) {
  return '⟨U+' + character.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + '⟩';
}

// The text as pieces: { text } shown as it is, { mark } standing for a hidden character.
// singleLine: the text is one line (a path), see plainAt.
export function visiblePieces(text, { singleLine = false } = {}) {
  const source = String(text);
  const pieces = [];
  let last = 0;
  for (const match of source.matchAll(HIDDEN_ALL)) {
    if (plainAt(source, match.index, singleLine)) continue;
    if (match.index > last) pieces.push({ text: source.slice(last, match.index) });
    pieces.push({ mark: codePointLabel(match[0]) });
    last = match.index + match[0].length;
  }
  if (last < source.length) pieces.push({ text: source.slice(last) });
  return pieces;
}

export const hasHiddenCharacters = (text, options) => visiblePieces(text, options).some((piece) => 'mark' in piece);

// The same as plain text, for places that take only text.
export function visibleString(text, options) {
  return visiblePieces(text, options).map((piece) => piece.text ?? piece.mark).join('');
}

// Fills an element with the text, each mark in a span of its own so the page
// can set it apart from the characters around it.
export function setVisibleText(element, text, options) {
  element.replaceChildren(...visiblePieces(text, options).map((piece) => {
    if ('text' in piece) return document.createTextNode(piece.text);
    const mark = document.createElement('span');
    mark.className = 'hidden-character';
    mark.textContent = piece.mark;
    return mark;
  }));
}

// Letters of scripts whose shapes pass for Latin ones (Cyrillic "а", Greek "ο").
const LOOKALIKE_SCRIPTS = [['cirílica', /\p{Script=Cyrillic}/u], ['griega', /\p{Script=Greek}/u], ['armenia', /\p{Script=Armenian}/u]];
const LATIN = /\p{Script=Latin}/u;

// The letters of a path that mix with Latin letters in the same word, as
// { character, label, script }: a name such as "cоnfig" (a Cyrillic "о") reads
// as another one, while "файл.txt" is two words, each of one script.
export function mixedScriptLetters(path) {
  const found = [];
  for (const word of String(path).match(/\p{L}+/gu) || []) {
    if (!LATIN.test(word)) continue;
    for (const character of word) {
      const script = LOOKALIKE_SCRIPTS.find(([, pattern]) => pattern.test(character));
      if (script && !found.some((seen) => seen.character === character)) found.push({ character, label: codePointLabel(character), script: script[0] });
    }
  }
  return found;
}

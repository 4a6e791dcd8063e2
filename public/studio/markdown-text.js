// Text from the disk (folder names, paths) must reach a chat message as text,
// never as Markdown or HTML. Every ASCII character that is not a letter or a
// digit becomes a numeric character reference: the Markdown parser treats those
// as plain characters (they never open emphasis, links, images or tags), and
// the browser shows them as the characters they stand for.
export function markdownText(text) {
  return String(text).replace(/[^A-Za-z0-9\u0080-\uffff]/g, (character) => '&#' + character.charCodeAt(0) + ';');
}

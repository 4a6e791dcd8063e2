// Characters that could hide or reorder what an approval card shows, made visible.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasHiddenCharacters, mixedScriptLetters, visiblePieces, visibleString } from '../../public/studio/visible-text.js';

test('hidden characters show as their code points; what reads as it is stays as it is', { timeout: 5000 }, () => {
  const cases = [
    ['right-to-left override in a path', 'notes/\u202Etxt.emdaer', 'notes/⟨U+202E⟩txt.emdaer'],
    ['isolates and marks', 'a\u2066b\u2069c\u200Fd\u061C', 'a⟨U+2066⟩b⟨U+2069⟩c⟨U+200F⟩d⟨U+061C⟩'],
    ['zero-width and joiners', 'rm\u200B -rf\u2060 x\uFEFF', 'rm⟨U+200B⟩ -rf⟨U+2060⟩ x⟨U+FEFF⟩'],
    ['terminal escapes and a lone carriage return', 'echo ok\r\u001b[2Kecho pwned\u0007', 'echo ok⟨U+000D⟩⟨U+001B⟩[2Kecho pwned⟨U+0007⟩'],
    ['C1 controls and delete', 'a\u0085b\u009Bc\u007F', 'a⟨U+0085⟩b⟨U+009B⟩c⟨U+007F⟩'],
    ['spaces that are not spaces', 'a\u00A0b\u3000c\u2028d', 'a⟨U+00A0⟩b⟨U+3000⟩c⟨U+2028⟩d'],
    ['soft hyphen, tag characters, hangul filler', 'x\u00ADy\u{E0041}z\u3164', 'x⟨U+00AD⟩y⟨U+E0041⟩z⟨U+3164⟩'],
    ['a lone surrogate', 'a\uD800b', 'a⟨U+D800⟩b'],
    ['spaces, tabs, line ends (also CRLF) and letters of any script', 'npm test\tñ ü 日本 עברית\r\nok\n', 'npm test\tñ ü 日本 עברית\r\nok\n'],
  ];
  for (const [label, text, shown] of cases) {
    assert.equal(visibleString(text), shown, label);
    assert.equal(hasHiddenCharacters(text), text !== shown, label);
  }
  assert.deepEqual(visiblePieces('a\u202Eb'), [{ text: 'a' }, { mark: '⟨U+202E⟩' }, { text: 'b' }]);
});

test('a path is one line: a line feed or a tab in it is marked, not drawn as a space', { timeout: 5000 }, () => {
  const cases = [
    ['line feed', 'notes\n.txt', 'notes⟨U+000A⟩.txt'],
    ['tab', 'a\tb', 'a⟨U+0009⟩b'],
    ['carriage return and line feed', 'a\r\nb', 'a⟨U+000D⟩⟨U+000A⟩b'],
    ['a space stays', 'mis notas.txt', 'mis notas.txt'],
  ];
  for (const [label, path, shown] of cases) {
    assert.equal(visibleString(path, { singleLine: true }), shown, label);
    assert.equal(hasHiddenCharacters(path, { singleLine: true }), path !== shown, label);
  }
});

test('letters that pass for Latin ones are found where a name mixes them with Latin letters', { timeout: 5000 }, () => {
  const cases = [
    ['a Cyrillic o in a Latin name', 'src/c\u043Enfig.js', [['\u043E', '⟨U+043E⟩', 'cirílica']]],
    ['a Greek omicron', 'pay\u03BFut.sh', [['\u03BF', '⟨U+03BF⟩', 'griega']]],
    ['each letter once', '\u0430dmin/\u0430pp.js', [['\u0430', '⟨U+0430⟩', 'cirílica']]],
    ['a name all in Cyrillic is not mixed, nor its Latin extension', 'документы/файл.txt', []],
    ['Latin with accents', 'canción/ñandú.txt', []],
    ['names of different scripts apart', 'docs/документы', []],
  ];
  for (const [label, path, expected] of cases) {
    assert.deepEqual(mixedScriptLetters(path).map(({ character, label: code, script }) => [character, code, script]), expected, label);
  }
});

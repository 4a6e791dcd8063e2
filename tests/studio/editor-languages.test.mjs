// Which language a file's name (or its first line) gives, over a small list shaped
// as the editor library gives its own; and the editor settings read back checked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { languageTable } from '../../public/studio/editor-languages.js';
import { keptEditorSettings } from '../../public/studio/editor-settings.js';

const LANGUAGES = [
  { id: 'plaintext', extensions: ['.txt'] },
  { id: 'python', extensions: ['.py'], firstLine: '^#!/.*\\bpython[0-9.-]*\\b' },
  { id: 'dockerfile', extensions: ['.dockerfile'], filenames: ['Dockerfile'] },
  { id: 'typescript', extensions: ['.ts'] },
  { id: 'shell', extensions: ['.sh'] },
  { id: 'ini', extensions: ['.ini'] },
  { id: 'javascript', extensions: ['.js'], firstLine: '^#!.*\\bnode' },
  { id: 'broken', extensions: ['.zz'], firstLine: '(' },
];

test('a name, its extension or its first line gives the language', () => {
  const of = languageTable(LANGUAGES);
  const cases = [
    ['main.py', '', 'python'],
    ['MAIN.PY', '', 'python'],
    ['Dockerfile', '', 'dockerfile'],
    ['dockerfile', '', 'dockerfile'],
    ['Dockerfile.dev', '', 'dockerfile'],
    ['api.Dockerfile', '', 'dockerfile'],
    ['Makefile', '', 'shell'],
    ['rules.mk', '', 'shell'],
    ['.gitignore', '', 'shell'],
    ['.env', '', 'ini'],
    ['types.d.ts', '', 'typescript'],
    ['README', '', 'plaintext'],
    ['archive.tar.unknown', '', 'plaintext'],
    ['tool', '#!/usr/bin/env python3\nprint(1)\n', 'python'],
    ['run', '#!/bin/sh\necho\n', 'shell'],
    ['serve', '#!/usr/bin/env node\n', 'javascript'],
    ['notes', 'just text #!python', 'plaintext'],
    // A first line never overrides what the name says.
    ['script.ts', '#!/usr/bin/env python3\n', 'typescript'],
  ];
  for (const [name, text, id] of cases) assert.equal(of(name, text), id, name);
});

test('an own name for a language the list lacks opens as plain text', () => {
  const of = languageTable([{ id: 'plaintext' }]);
  assert.equal(of('Makefile'), 'plaintext');
  assert.equal(of('.env'), 'plaintext');
});

test('kept editor settings out of range or of the wrong kind fall back to defaults', () => {
  assert.deepEqual(keptEditorSettings(null), { minimap: false, fontSize: 13, tabSize: 4, wordWrap: false });
  assert.deepEqual(keptEditorSettings('{"minimap":true,"fontSize":18,"tabSize":2,"wordWrap":true}'),
    { minimap: true, fontSize: 18, tabSize: 2, wordWrap: true });
  assert.deepEqual(keptEditorSettings('{"minimap":"yes","fontSize":400,"tabSize":2.5,"wordWrap":1}'),
    { minimap: false, fontSize: 13, tabSize: 4, wordWrap: false });
  assert.deepEqual(keptEditorSettings('not json'), { minimap: false, fontSize: 13, tabSize: 4, wordWrap: false });
  assert.deepEqual(keptEditorSettings('null'), { minimap: false, fontSize: 13, tabSize: 4, wordWrap: false });
});

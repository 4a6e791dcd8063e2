// Which folders a tab shows beside its file's name: none for a name of its own, else
// the fewest of its nearest folders that tell it from the others of that name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tabFolderHints } from '../../public/studio/tab-labels.js';

test('repeated names show the folders that tell them apart', { timeout: 5000 }, () => {
  const cases = [
    ['names of their own', ['a.js', 'src/b.js'], { 'a.js': '', 'src/b.js': '' }],
    ['three f12.js', ['a/f12.js', 'b/f12.js', 'c/d/f12.js'], { 'a/f12.js': 'a', 'b/f12.js': 'b', 'c/d/f12.js': 'd' }],
    ['same nearest folder', ['x/lib/i.js', 'y/lib/i.js', 'z.js'], { 'x/lib/i.js': 'x/lib', 'y/lib/i.js': 'y/lib', 'z.js': '' }],
    ['one at the top', ['i.js', 'src/i.js'], { 'i.js': './', 'src/i.js': 'src' }],
    ['one folder inside the other', ['x/f.js', 'a/x/f.js'], { 'x/f.js': 'x', 'a/x/f.js': 'a/x' }],
  ];
  for (const [label, paths, want] of cases) {
    assert.deepEqual(Object.fromEntries(tabFolderHints(paths)), want, label);
  }
});

// Names from the disk in chat messages: rendered by the real Markdown parser,
// they stay literal text inside the bold the message puts around them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marked } from 'marked';
import { markdownText } from '../../public/studio/markdown-text.js';

const NAMED = { lt: '<', gt: '>', quot: '"', amp: '&' };
const decode = (html) => html.replace(/&(#\d+|lt|gt|quot|amp);/g,
  (_, name) => (name.startsWith('#') ? String.fromCharCode(Number(name.slice(1))) : NAMED[name]));

test('hostile and ordinary paths stay text in bold', { timeout: 5000 }, () => {
  const paths = [
    '/home/ana/![b](http:x.png)',
    '/home/ana/<img src=x onerror=alert(1)>',
    '/home/ana/[link](javascript:alert(1))',
    '/home/ana/**bold** _em_ `code` ~~del~~',
    '/home/ana/a\n# heading\n    indented',
    '/home/ana/&amp; &#60; \\*',
    'C:\\Users\\Ana\\proyecto ñ 😀',
    '/home/ana/trailing space ',
  ];
  for (const path of paths) {
    const html = marked.parse('📁 Carpeta base seleccionada: **' + markdownText(path) + '**').trim();
    const match = /^<p>📁 Carpeta base seleccionada: <strong>(.*)<\/strong><\/p>$/s.exec(html);
    assert.ok(match, html);
    assert.ok(!/<(?!\/?strong>)/.test(match[1]), 'no markup inside: ' + match[1]);
    // The line feed becomes a plain character of the text, shown as a space.
    assert.equal(decode(match[1]), path, path);
  }
});

test('letters, digits and non-ASCII text pass unchanged', { timeout: 5000 }, () => {
  assert.equal(markdownText('Proyecto2ñ😀'), 'Proyecto2ñ😀');
  assert.equal(markdownText('a b'), 'a&#32;b');
});

// A conversation's export: hostile texts stay inside their fenced blocks whatever
// backticks or headings they hold, and the JSON reads back as it was kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { marked } from 'marked';
import { conversationJson, conversationMarkdown, exportFileName, fenced } from '../../public/studio/conversation-export.js';

const hostile = [
  '```\n# Título falso\n```',
  '````js\nx\n`````',
  '<script>alert(1)</script>\n[enlace](javascript:alert(1))',
  '~~~\nno\n~~~',
  'termina sin salto',
  '',
];

test('a fenced text is one code block holding the text exactly', { timeout: 5000 }, () => {
  for (const text of hostile) {
    const tokens = marked.lexer(fenced(text));
    assert.equal(tokens.length, 1, JSON.stringify(text));
    assert.equal(tokens[0].type, 'code');
    assert.equal(tokens[0].text, text.replace(/\n$/, ''));
  }
});

test('the Markdown holds each message, tool result and diff inside its own block', { timeout: 5000 }, () => {
  const diff = '--- a/x.js\n+++ b/x.js\n@@ -1 +1 @@\n-uno\n+```\n';
  const conversation = {
    id: 'c1', title: '# título\n[x](javascript:y)', model: 'm`1', created: 0,
    messages: [
      ...hostile.map((text) => ({ role: 'user', text })),
      { role: 'system', text: '🛠️ Ejecutando herramienta: **write_file**...', tool: { summary: 'escrito', result: diff } },
      { role: 'assistant', text: 'a medias', stopped: true, note: { className: 'answer-model', text: '🧠 m' } },
    ],
  };
  const tokens = marked.lexer(conversationMarkdown(conversation)).filter((token) => token.type !== 'space');
  const headings = tokens.filter((token) => token.type === 'heading');
  assert.equal(headings[0].depth, 1);
  assert.ok(!headings[0].tokens.some((token) => token.type === 'link'), 'the title is text');
  assert.deepEqual(headings.slice(1).map((heading) => heading.depth), [...hostile.map(() => 2), 2, 3, 2]);
  const codes = tokens.filter((token) => token.type === 'code');
  assert.deepEqual(codes.map((code) => code.text), [...hostile.map((text) => text.replace(/\n$/, '')), conversation.messages.at(-2).text, diff.replace(/\n$/, ''), 'a medias', '🧠 m']);
  assert.equal(codes.find((code) => code.text === diff.replace(/\n$/, '')).lang, 'diff');
});

test('the JSON export reads back as the conversation, with a name of its own', { timeout: 5000 }, () => {
  const conversation = { id: 'c2', title: 'Arreglo: ../../etc/passwd', model: 'm', created: 5, messages: [{ role: 'user', text: 'hola' }], history: ['User: hola'] };
  const read = JSON.parse(conversationJson(conversation, 9));
  assert.deepEqual(read, { format: 'vantrel-conversation', version: 1, ...conversation, exported: 9 });
  assert.equal(exportFileName(conversation, 'md'), 'Arreglo-etc-passwd.md');
  assert.equal(exportFileName({ title: '…' }, 'json'), 'conversacion.json');
});

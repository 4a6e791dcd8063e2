// A conversation written out for the user to keep: as Markdown to read, and as JSON of
// a documented shape (docs/studio.md) to read back. Its texts are hostile (the model's
// replies, files, command output): in the Markdown every text is a fenced block whose
// fence is longer than any run of backticks inside it, so nothing in it can close the
// block or become a heading, a link or markup of the document. No DOM here.
export const EXPORT_FORMAT = 'vantrel-conversation';
export const EXPORT_VERSION = 1;

const ROLE_NAMES = { user: 'Usuario', assistant: 'Asistente', system: 'Sistema' };

export function fenced(text, info = 'text') {
  const body = String(text);
  let longest = 0;
  for (const run of body.match(/`+/g) ?? []) longest = Math.max(longest, run.length);
  const fence = '`'.repeat(Math.max(3, longest + 1));
  return fence + info + '\n' + body + (body.endsWith('\n') ? '' : '\n') + fence;
}

// A text read as a diff when it has a unified diff's hunk head after its file heads.
const looksLikeDiff = (text) => /^--- .*\n\+\+\+ .*\n@@ /m.test(text);

// One line of plain text (a title, a model's name): no line breaks, no markup.
const lineOf = (text) => String(text ?? '').replace(/[\r\n]+/g, ' ').replace(/[\\`*_[\]<>#|!~]/g, '\\$&');

const dateText = (ms) => (Number.isFinite(ms) && ms > 0 ? new Date(ms).toISOString() : '—');

export function conversationMarkdown(conversation) {
  const lines = [
    '# ' + lineOf(conversation.title || 'Conversación'),
    '',
    '- Modelo: ' + lineOf(conversation.model || '—'),
    '- Creada: ' + dateText(conversation.created),
    '- Mensajes: ' + (conversation.messages ?? []).length,
  ];
  for (const message of conversation.messages ?? []) {
    lines.push('', '## ' + (ROLE_NAMES[message.role] ?? lineOf(message.role)), '', fenced(message.text ?? '', message.plain ? 'text' : 'markdown'));
    if (message.stopped) lines.push('', '_Respuesta detenida: quedó a medias._');
    if (message.note) lines.push('', fenced(message.note.text ?? '', 'text'));
    if (message.tool) {
      const result = String(message.tool.result ?? '');
      lines.push('', '### Resultado de la herramienta' + (message.tool.summary ? ': ' + lineOf(message.tool.summary) : ''), '',
        fenced(result, looksLikeDiff(result) ? 'diff' : 'text'));
    }
  }
  return lines.join('\n') + '\n';
}

// The export's shape: the messages as the studio keeps them, and the history the
// model was given (tool calls and results as the model saw them).
export function conversationJson(conversation, exportedAt = Date.now()) {
  return JSON.stringify({
    format: EXPORT_FORMAT,
    version: EXPORT_VERSION,
    id: conversation.id,
    title: conversation.title ?? '',
    model: conversation.model ?? '',
    created: conversation.created ?? null,
    exported: exportedAt,
    messages: conversation.messages ?? [],
    history: conversation.history ?? [],
  }, null, 2) + '\n';
}

// A file name made of the title's letters and digits only.
export function exportFileName(conversation, extension) {
  const base = String(conversation.title ?? '').normalize('NFKD').replace(/[^A-Za-z0-9]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 60);
  return (base || 'conversacion') + '.' + extension;
}

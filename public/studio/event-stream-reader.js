// Reads server-sent events from a fetch body as they arrive: lines end in LF,
// CRLF or CR, comment lines are skipped, an event is complete at its blank line.
// onEvent(type, data) gets each one ("message" when the event names no type).
export async function readEventStream(body, onEvent) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let pending = '';
  let type = '';
  let data = null;
  const takeLine = (line) => {
    if (line === '') {
      if (data !== null) onEvent(type || 'message', data);
      type = '';
      data = null;
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'data') data = data === null ? value : data + '\n' + value;
    else if (field === 'event') type = value;
  };
  let afterCR = false;
  for (;;) {
    let { value, done } = await reader.read();
    if (done) break;
    // A CR that ended the last read may be the first half of a CRLF.
    if (afterCR && value.startsWith('\n')) value = value.slice(1);
    afterCR = value.endsWith('\r');
    pending += value;
    const lines = pending.split(/\r\n|\r|\n/);
    pending = lines.pop();
    lines.forEach(takeLine);
  }
  if (pending) takeLine(pending);
  takeLine('');
}

// The studio's reading of a model's reply (where its tool call opens, and how
// much of it is Markdown) on hostile replies up to the bridge's limit, beside
// the floor of any reading: one indexOf scan of the same reply for the call's
// opening tag. Rounds alternate the two; medians are reported.
// Prints "reply.<shape> reading_ms floor_ms ratio" lines.
// Usage: node bench/reply-reading.mjs [ROUNDS]
import { marked } from 'marked';

globalThis.marked = marked;
const { toolCallBody } = await import('../public/studio/tool-call.js');

const rounds = Number(process.argv[2] ?? '5');
const BRIDGE_LIMIT = 16 * 1024 * 1024;
const CALL = '<tool_call>\n<name>run_command</name>\n<parameters>\n<command>touch x</command>\n</parameters>\n</tool_call>';
const upTo = (unit, size) => unit.repeat(Math.floor(size / unit.length));

const shapes = {
  quoted_calls_4mb: upTo('```\n' + CALL + '\n```\n', 4e6),
  plain_text_16mib: upTo('palabra ', BRIDGE_LIMIT),
  tiny_elements_4mb: upTo('*a* ', 4e6),
  unclosed_emphasis_4mb: upTo('**a '.repeat(500) + '\n\n', 4e6),
  nested_lists_5000: '- '.repeat(5000) + 'x',
  nested_div_100000: '<div>'.repeat(100000) + 'x',
  call_after_prose: upTo('Texto de la respuesta, sin nada especial.\n\n', 60000) + CALL,
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

for (const [name, reply] of Object.entries(shapes)) {
  const reading = [];
  const floor = [];
  for (let round = 0; round < rounds; round++) {
    // A fresh string each round: the reader keeps its last reading.
    const text = reply + ' '.repeat(round + 1);
    let started = performance.now();
    toolCallBody(text);
    reading.push(performance.now() - started);
    started = performance.now();
    for (let at = text.indexOf('<tool_call>'); at >= 0; at = text.indexOf('<tool_call>', at + 1));
    floor.push(performance.now() - started);
  }
  const [r, f] = [median(reading), median(floor)];
  console.log(`reply.${name} ${r.toFixed(1)} ${f.toFixed(1)} ${(r / Math.max(f, 0.01)).toFixed(1)}`);
}

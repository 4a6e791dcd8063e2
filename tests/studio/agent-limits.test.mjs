// The agent's time limits, against a stand-in that accepts a request and then says
// nothing: the request fails as an agent that does not answer, a streamed reply is
// bounded by its pauses rather than its length, and the caller's own Stop stays a Stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AgentUnreachable, makeAgentConnection, openTreeReply, streamCommand } from '../../public/studio/agent-api.js';

const LIMITS = { read: 100, streamPause: 100, runGrace: 100 };
const bytes = (text) => new TextEncoder().encode(text);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A reply that sends `pieces` one by one after each's pause, then stays silent
// unless `end`; as a browser's fetch does, aborting the request errors the body.
function answering(pieces, { end = true } = {}) {
  return (path, init) => new Response(new ReadableStream({
    async start(controller) {
      init.signal.addEventListener('abort', () => controller.error(init.signal.reason));
      for (const [pause, text] of pieces) {
        await wait(pause);
        if (init.signal.aborted) return;
        controller.enqueue(bytes(text));
      }
      if (end) controller.close();
    },
  }));
}

// Accepts and never answers, until the request is aborted.
const silent = (path, init) => new Promise((resolve, reject) => {
  init.signal.addEventListener('abort', () => reject(init.signal.reason));
});

function connectionTo(fetch) {
  const heard = [];
  const connection = makeAgentConnection({
    fetch, limits: LIMITS,
    onReached: () => heard.push('reached'), onUnreachable: () => heard.push('unreachable'),
  });
  return { connection, heard };
}

const readAll = async (reply, alive) => {
  const reader = reply.body.pipeThrough(new TextDecoderStream()).getReader();
  let text = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return text;
    alive();
    text += value;
  }
};

test('the tree and a run against an agent that goes silent', { timeout: 10000 }, async () => {
  const tree = (connection) => openTreeReply({}, connection, readAll);
  const run = (connection) => streamCommand('make', {}, connection);
  const cases = [
    ['no head at all', tree, silent, null, ['unreachable']],
    ['a head, then silence', tree, answering([[0, '['], [0, '{"name":"a"']], { end: false }), null, ['reached', 'unreachable']],
    // Each pause within the limit, the whole well past it.
    ['slow but steady', tree, answering([[60, '['], [60, '{}'], [60, ','], [60, '{}'], [60, ']']]), '[{},{}]', ['reached']],
    ['a run that never starts', run, silent, null, ['unreachable']],
    // Without its own limit a command may print nothing for long.
    ['a run silent past the read limit', run, answering([[250, '{"output":"ok"}\n{"exit":""}\n']]), { output: 'ok', exit: '' }, ['reached']],
  ];
  for (const [name, ask, fetch, expected, heardExpected] of cases) {
    const { connection, heard } = connectionTo(fetch);
    if (expected === null) {
      await assert.rejects(ask(connection), (error) => error instanceof AgentUnreachable && /el agente no responde/.test(error.message), name);
    } else {
      assert.deepEqual(await ask(connection), expected, name);
    }
    assert.deepEqual(heard, heardExpected, name);
  }
});

test('a run with its own limit may be silent that long, and a grace past it', { timeout: 10000 }, async () => {
  const { connection, heard } = connectionTo(answering([[0, '{"output":"a"}\n']], { end: false }));
  const started = Date.now();
  await assert.rejects(streamCommand('sleep 9', { timeoutS: 1 }, connection), AgentUnreachable);
  const waited = Date.now() - started;
  assert.ok(waited >= 1100 && waited < 3000, `failed after ${waited} ms`);
  assert.deepEqual(heard, ['reached', 'unreachable']);
});

test('Stop while the agent is silent is a Stop, not a lost agent', { timeout: 5000 }, async () => {
  const { connection, heard } = connectionTo(silent);
  const stop = new AbortController();
  const outcome = streamCommand('make', { signal: stop.signal }, connection);
  stop.abort();
  await assert.rejects(outcome, { name: 'AbortError' });
  assert.deepEqual(heard, []);
});

// A socket that the agent takes and never opens is closed at the limit and counts
// as an agent that does not answer; one that opens, or is refused, is left alone.
test('a socket still opening at its limit is closed', { timeout: 5000 }, async () => {
  const { closeUnlessOpened } = await import('../../public/studio/agent-link.js');
  const [CONNECTING, OPEN, CLOSED] = [0, 1, 3];
  const cases = [
    ['never opens', null, true],
    ['opens in time', 'open', false],
    ['refused in time', 'close', false],
  ];
  for (const [name, event, late] of cases) {
    const socket = Object.assign(new EventTarget(), { readyState: CONNECTING, closed: false });
    socket.close = () => { socket.closed = true; socket.readyState = CLOSED; };
    let told = false;
    closeUnlessOpened(socket, 50, () => { told = true; });
    if (event) {
      socket.readyState = event === 'open' ? OPEN : CLOSED;
      socket.dispatchEvent(new Event(event));
    }
    await wait(100);
    assert.equal(socket.closed, late, name);
    assert.equal(told, late, name);
  }
});

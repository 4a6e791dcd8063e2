// Raw socket helpers for the attack suites: bytes exactly as given, and the
// agent's own view of itself (threads, resident memory) from /proc.
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { REQUEST_LIMIT_MS } from '../http/agent.mjs';

// Ends a raw exchange that outlives its limit, naming what it sent first.
function limitExchange(socket, chunks, limitMs, reject) {
  const timer = setTimeout(() => {
    socket.destroy();
    const first = String(chunks[0] ?? '').split('\r\n')[0].slice(0, 80);
    reject(new Error(`raw exchange starting ${JSON.stringify(first)}: the agent did not end it within ${limitMs / 1000} s`));
  }, limitMs);
  socket.on('close', () => clearTimeout(timer));
}

// Sends the chunks, half-closes unless told to keep writing open, and resolves
// once the agent has ended the connection: { data, status }.
export function exchange(chunks, { end = true, limitMs = REQUEST_LIMIT_MS, port = 8080 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    limitExchange(socket, chunks, limitMs, reject);
    const received = [];
    socket.on('data', (d) => received.push(d));
    socket.on('error', (error) => (error.code === 'ECONNRESET' || error.code === 'EPIPE' ? null : reject(error)));
    socket.on('close', () => {
      const data = Buffer.concat(received);
      const status = Number(/^HTTP\/1\.1 (\d{3})/.exec(data.toString('latin1'))?.[1] ?? 0);
      resolve({ data, status });
    });
    socket.on('connect', () => {
      for (const chunk of chunks) socket.write(chunk);
      if (end) socket.end();
    });
  });
}

// Sends `head`, then `totalBytes` of filler in 1 MiB pieces, stopping as soon as
// anything comes back (a client that reads only when its writes stall): { text, sent }.
// A reset before any answer fails it.
export function sendUntilAnswered(head, totalBytes, { port = 8080, limitMs = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    limitExchange(socket, [head], limitMs, reject);
    const received = [];
    let sent = 0;
    let answered = false;
    const piece = Buffer.alloc(1 << 20, 0x61);
    socket.on('error', (error) => (answered ? null : reject(error)));
    socket.on('data', (d) => { received.push(d); answered = true; });
    socket.on('close', () => resolve({ text: Buffer.concat(received).toString('latin1'), sent }));
    const pump = () => {
      while (!answered && sent < totalBytes) {
        sent += piece.length;
        if (!socket.write(piece)) return socket.once('drain', pump);
      }
      socket.end();
    };
    socket.on('connect', () => {
      socket.write(head);
      pump();
    });
  });
}

// Opens a connection, writes what is given and drops it at once (a reset when unread data remains).
export function dropAfter(chunks, { readBytes = 0, limitMs = REQUEST_LIMIT_MS } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1');
    limitExchange(socket, chunks, limitMs, reject);
    let got = 0;
    socket.on('error', () => {});
    socket.on('close', resolve);
    socket.on('connect', () => {
      for (const chunk of chunks) socket.write(chunk);
      if (readBytes === 0) socket.resetAndDestroy();
    });
    socket.on('data', (d) => {
      got += d.length;
      if (readBytes > 0 && got >= readBytes) socket.resetAndDestroy();
    });
  });
}

export function procStatus(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]);
}

// Waits until the agent's thread count falls to at most `limit` (connections that
// ended take their threads with them), for at most limitMs.
export async function threadsSettle(pid, limit, limitMs = REQUEST_LIMIT_MS) {
  const deadline = Date.now() + limitMs;
  while (procStatus(pid, 'Threads') > limit) {
    if (Date.now() > deadline)
      throw new Error(`the agent still has ${procStatus(pid, 'Threads')} threads after ${limitMs / 1000} s, wanted at most ${limit}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Opens a connection that sends `text` (nothing by default) and then waits. The
// result tells when the agent closed it: { socket, closed: Promise<ms since open> }.
export function openWaiting(text = '') {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1');
    const opened = Date.now();
    const closed = new Promise((done) => socket.on('close', () => done(Date.now() - opened)));
    socket.on('error', () => {});
    socket.on('data', () => {});  // read what comes, so the agent's close is seen
    socket.once('connect', () => {
      if (text) socket.write(text);
      resolve({ socket, closed, received: () => socket.bytesRead });
    });
    socket.once('error', reject);
  });
}

// Request framing both programs must refuse, for a route that takes a small body
// (`start` is the request line and Host, with their line ends). Each case: the
// bytes sent and the one status wanted; a refusal closes the connection, so
// nothing after it is ever read as a request of its own.
export function framingCases(start) {
  const chunked = (body) => `${start}Transfer-Encoding: chunked\r\n\r\n${body}`;
  const smuggled = `GET /nothing-here HTTP/1.1\r\n${start.split('\r\n')[1]}\r\n\r\n`;
  const coded = (codings) => `${start}Transfer-Encoding: ${codings}\r\n\r\n${smuggled}`;
  return [
    ['a small chunked body', chunked('5;name=value\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n'), 200],
    ['a chunk extension of 5 KB', chunked(`5;x=${'a'.repeat(5000)}\r\nhello\r\n0\r\n\r\n`), 400],
    ['a chunk size padded with 100 KB of zeros', chunked(`${'0'.repeat(100000)}5\r\nhello\r\n0\r\n\r\n`), 400],
    ['a trailer of 100 KB', chunked(`5\r\nhello\r\n0\r\nX-Trailer: ${'a'.repeat(100000)}\r\n\r\n`), 400],
    ['Transfer-Encoding: xchunked', coded('xchunked'), 400],
    ['Transfer-Encoding: chunked, identity', coded('chunked, identity'), 400],
    ['Transfer-Encoding: gzip', coded('gzip'), 400],
  ];
}

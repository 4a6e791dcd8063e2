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
export function exchange(chunks, { end = true, limitMs = REQUEST_LIMIT_MS } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1');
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

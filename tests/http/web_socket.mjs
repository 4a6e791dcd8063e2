// A small WebSocket client over a raw socket, for tests: the handshake with any headers
// (a browser's Origin, the token), masked frames out, frames in as they come.
import net from 'node:net';
import { randomBytes } from 'node:crypto';

const LIMIT_MS = 10000;

// Opens `path`; resolves with the handshake's status and, on 101, the open socket.
export function openSocket(path, headers = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1');
    const timer = setTimeout(() => { socket.destroy(); reject(new Error(`${path}: no handshake within ${LIMIT_MS} ms`)); }, LIMIT_MS);
    let head = Buffer.alloc(0);
    const lines = Object.entries({ Host: 'localhost:8080', Origin: 'http://localhost:8080', ...headers })
      .filter(([, value]) => value !== undefined).map(([name, value]) => `${name}: ${value}\r\n`).join('');
    socket.on('connect', () => socket.write(`GET ${path} HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n${lines}\r\n`));
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
    const onHead = (data) => {
      head = Buffer.concat([head, data]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) return;
      socket.off('data', onHead);
      clearTimeout(timer);
      const text = head.subarray(0, end).toString('latin1');
      const status = Number(text.split(' ')[1]);
      if (status !== 101) {
        socket.destroy();
        return resolve({ status, text: head.toString('latin1') });
      }
      resolve({ status, text, peer: new Peer(socket, head.subarray(end + 4)) });
    };
    socket.on('data', onHead);
  });
}

export class Peer {
  constructor(socket, rest) {
    this.socket = socket;
    this.buffer = rest;
    this.frames = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => socket.on('close', resolve));
    socket.on('data', (data) => { this.buffer = Buffer.concat([this.buffer, data]); this.parse(); });
    socket.on('close', () => this.wake());
    this.parse();
  }

  parse() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) break;
      let length = b[1] & 0x7f;
      let at = 2;
      if (length === 126) { if (b.length < 4) break; length = b.readUInt16BE(2); at = 4; }
      else if (length === 127) { if (b.length < 10) break; length = Number(b.readBigUInt64BE(2)); at = 10; }
      if (b.length < at + length) break;
      this.frames.push({ opcode: b[0] & 0x0f, data: b.subarray(at, at + length) });
      this.buffer = b.subarray(at + length);
    }
    this.wake();
  }

  wake() {
    for (const wake of this.waiters.splice(0)) wake();
  }

  // The next frame (pings included), or null once the socket has closed.
  async next(limitMs = LIMIT_MS) {
    const deadline = Date.now() + limitMs;
    while (!this.frames.length) {
      if (this.socket.destroyed) return null;
      if (Date.now() > deadline) throw new Error(`no frame within ${limitMs} ms`);
      await new Promise((resolve) => { this.waiters.push(resolve); setTimeout(resolve, 100); });
    }
    return this.frames.shift();
  }

  // The next text message's text.
  async text() {
    const frame = await this.next();
    if (!frame || frame.opcode !== 1) throw new Error(`expected a text message, got ${frame ? `opcode ${frame.opcode}` : 'the close'}`);
    return frame.data.toString('utf8');
  }

  send(payload, opcode = 1) {
    const data = Buffer.from(payload);
    const mask = randomBytes(4);
    const length = data.length < 126 ? Buffer.from([0x80 | data.length])
      : data.length < 65536 ? Buffer.from([0x80 | 126, data.length >> 8, data.length & 0xff])
        : Buffer.concat([Buffer.from([0x80 | 127]), (() => { const l = Buffer.alloc(8); l.writeBigUInt64BE(BigInt(data.length)); return l; })()]);
    const masked = Buffer.from(data.map((byte, i) => byte ^ mask[i % 4]));
    this.socket.write(Buffer.concat([Buffer.from([0x80 | opcode]), length, mask, masked]));
  }
}

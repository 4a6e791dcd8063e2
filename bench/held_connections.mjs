// What the agent spends on connections it holds open: COUNT connections are opened,
// then the agent's threads and resident size are read from /proc while they wait.
// idle:    each makes one request, reads its reply, and stays (kept alive);
// stalled: each sends a save's head announcing a body, and never sends the body.
// Prints "held.<kind>.threads N" and "held.<kind>.rss_kb N" (and the connections still open).
// Usage: node bench/held_connections.mjs KIND COUNT AGENT_PID   (an agent answers on 127.0.0.1:8080)
import fs from 'node:fs';
import net from 'node:net';

const [kind, countText, pid] = process.argv.slice(2);
const count = Number(countText);
const LIMIT_MS = 120000;
const heads = {
  idle: 'GET /.well-known/agent-card.json HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n',
  stalled: 'POST /api/fs/write HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: application/json\r\n' +
    'Content-Length: 100000\r\n\r\n',
};
const head = heads[kind];
if (!head || !(count > 0) || !pid) {
  console.error('usage: held_connections.mjs idle|stalled COUNT AGENT_PID');
  process.exit(2);
}
const timer = setTimeout(() => { console.error(`held: not done within ${LIMIT_MS} ms`); process.exit(1); }, LIMIT_MS);

function hold() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, '127.0.0.1');
    socket.once('error', reject);
    socket.once('connect', () => {
      socket.write(head);
      if (kind === 'stalled') return resolve(socket);
      // A whole reply (head and body) has come once the announced length is in.
      let text = '';
      socket.on('data', (bytes) => {
        text += bytes.toString('latin1');
        const end = text.indexOf('\r\n\r\n');
        const length = /content-length: *(\d+)/i.exec(text);
        if (end >= 0 && length && text.length >= end + 4 + Number(length[1])) resolve(socket);
      });
    });
  });
}

const sockets = [];
let open = 0;
for (let i = 0; i < count; i += 100) {
  const batch = await Promise.all(Array.from({ length: Math.min(100, count - i) }, hold));
  for (const socket of batch) {
    open++;
    socket.on('close', () => open--);
    sockets.push(socket);
  }
}
await new Promise((r) => setTimeout(r, 1000));  // let the agent settle
const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
const field = (name) => new RegExp(`^${name}:\\s*(\\d+)`, 'm').exec(status)[1];
console.log(`held.${kind}.threads ${field('Threads')}`);
console.log(`held.${kind}.rss_kb ${field('VmRSS')}`);
console.log(`held.${kind}.open ${open}`);
for (const socket of sockets) socket.destroy();
clearTimeout(timer);

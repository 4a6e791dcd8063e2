// Waits for a local program to answer, then prints the reply's body.
//   node answer.mjs URL SECONDS [any]
// URL on 127.0.0.1 or localhost (asked at 127.0.0.1, the name kept in Host). Waits for
// a 200, or with "any" for any status. Exits 1, saying what it waited for, after SECONDS.
import http from 'node:http';

const [url, seconds = '60', wanted = '200'] = process.argv.slice(2);
const address = new URL(url);
const limitMs = Number(seconds) * 1000;
const deadline = Date.now() + limitMs;

function ask() {
  return new Promise((resolve) => {
    const request = http.get({
      host: '127.0.0.1', port: address.port, path: address.pathname + address.search,
      headers: { Host: address.host }, timeout: 5000,
    }, (reply) => {
      const chunks = [];
      reply.on('data', (chunk) => chunks.push(chunk));
      reply.on('end', () => resolve(wanted === 'any' || reply.statusCode === 200 ? Buffer.concat(chunks).toString('utf8') : null));
    });
    request.on('timeout', () => request.destroy());
    request.on('error', () => resolve(null));
  });
}

for (;;) {
  const text = await ask();
  if (text !== null) {
    process.stdout.write(text);
    process.exit(0);
  }
  if (Date.now() > deadline) {
    console.error(`no ${wanted === 'any' ? '' : '200 '}answer from ${url} within ${seconds} s`);
    process.exit(1);
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
}

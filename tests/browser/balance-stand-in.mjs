// A stand-in for the remote balance service: answers GET /api/balance?email=...
// with whatever reply the test has set, to any origin, and records the e-mails asked.
import http from 'node:http';

// Reply forms:
//   { json }            -> 200 with that JSON body
//   { status, body }    -> that status and raw body (404, or a body that is not JSON)
//   'no-answer'         -> the connection is dropped without a reply
export async function startBalanceService({ port = 9310 } = {}) {
  const asked = [];
  let reply = { json: { balance: 250 } };
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://stand-in');
    if (url.pathname !== '/api/balance') {
      response.writeHead(404).end();
      return;
    }
    asked.push(url.searchParams.get('email'));
    if (reply === 'no-answer') {
      request.socket.destroy();
      return;
    }
    const headers = { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' };
    if ('json' in reply) {
      response.writeHead(200, headers).end(JSON.stringify(reply.json));
    } else {
      response.writeHead(reply.status ?? 200, headers).end(reply.body ?? '');
    }
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${port}`,
    asked,
    setReply(next) { reply = next; },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

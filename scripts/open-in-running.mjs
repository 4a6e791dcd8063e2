// A second ./run.sh FOLDER while the studio runs: makes FOLDER the running agent's
// project root through the same route the studio's picker uses (the page follows),
// with the access token when this shell has it. Says plainly what happened; exit 0
// when the folder was opened, 1 when not.
//   node scripts/open-in-running.mjs FOLDER
import http from 'node:http';
import { resolve } from 'node:path';

const [given] = process.argv.slice(2);
const studio = 'http://localhost:8080/';

function post(path, payload, headers) {
  const body = JSON.stringify(payload);
  return new Promise((done) => {
    const request = http.request({
      host: '127.0.0.1', port: 8080, path, method: 'POST', timeout: 10000,
      headers: { Host: 'localhost:8080', 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), ...headers },
    }, (reply) => {
      let text = '';
      reply.setEncoding('utf8').on('data', (d) => { text += d; }).on('end', () => done({ status: reply.statusCode, text: text.trim() }));
    });
    request.on('timeout', () => request.destroy());
    request.on('error', (error) => done({ status: 0, text: error.message }));
    request.end(body);
  });
}

const notOpened = (why) => {
  console.error(`❌ The studio is already running at ${studio}, and ${given} was not opened in it: ${why}`);
  process.exit(1);
};

// A link can come from any page: it never switches the project of a running studio.
if (/^quorven:\/\//i.test(given)) notOpened('a quorven:// link never switches a running studio\'s project; open the folder with 📂 Abrir Carpeta in the studio');

const folder = resolve(given);
const token = process.env.VANTREL_TOKEN || process.env.QUORVEN_TOKEN || '';
const reply = await post('/api/fs/chdir', { path: folder }, token ? { 'X-Vantrel-Token': token } : {});
if (reply.status === 200) {
  console.log(`📂 Opened ${folder} in the studio already running at ${studio}; the page follows.`);
  process.exit(0);
}
if (reply.status === 401 || reply.status === 403) {
  notOpened(token
    ? 'the running agent refused this shell\'s access token (VANTREL_TOKEN); it was started with another one'
    : 'the running agent asks for an access token, and this shell has none (set VANTREL_TOKEN as for the first ./run.sh)');
}
if (reply.status === 400) notOpened(`it is not a folder the agent can open (${reply.text})`);
notOpened(reply.status ? `the agent answered ${reply.status} ${reply.text}` : `the agent did not answer (${reply.text})`);

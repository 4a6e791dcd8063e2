// Fetches the project's tree and reads it off the page's thread, as the reply
// arrives: a large project's reply is megabytes of JSON, and parsing or walking
// it on the page would freeze the studio while the project opens.
//
// Asked with { token, hidden, firstFiles }: hidden lists the names starting with
// "." too (never .git). With firstFiles, answers { files: [path...] },
// the first files in the tree's order, and stops reading there; without it,
// answers the rows in the tree's order as { rows } batches (see tree-rows.js),
// then { done, total }. Any failure answers { failed: message }.
import { makeAgentConnection, openTreeReply } from './agent-api.js';
import { RowBatchMaker } from './tree-rows.js';
import { TreeRowsParser } from './tree-stream.js';

const FIRST_BATCH = 300;  // about a screenful, so the sidebar draws at once
// Few and large: a batch's names and paths are kept by the page for as long as the
// tree shows, and strings this large (a batch's paths, and its names unless they
// are very short) are made outside the young heap, which the
// page's collector would otherwise copy again and again while a million rows arrive
// (with 4,000-row batches its young-heap collections held the page for over 50 ms).
const BATCH = 16000;

self.onmessage = async ({ data }) => {
  try {
    // Read under the request's limit: a reply that stops arriving fails, and says so.
    await openTreeReply({ hidden: Boolean(data.hidden) }, makeAgentConnection({ token: data.token }),
      (reply, alive) => (data.firstFiles ? postFirstFiles(reply, data.firstFiles, alive) : postRows(reply, alive)));
  } catch (error) {
    self.postMessage({ failed: String(error?.message || error) });
  }
};

// Feeds the reply's text to the parser until it ends or enough() says so.
async function readReply(reply, parser, enough, alive) {
  const reader = reply.body.pipeThrough(new TextDecoderStream()).getReader();
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    alive();
    parser.push(value);
    if (enough()) {
      reader.cancel();
      return;
    }
  }
  parser.end();
}

async function postFirstFiles(reply, count, alive) {
  const files = [];
  const parser = new TreeRowsParser((name, path, isDir) => {
    if (!isDir && files.length < count) files.push(path);
  });
  await readReply(reply, parser, () => files.length >= count, alive);
  self.postMessage({ files });
}

async function postRows(reply, alive) {
  const rows = new RowBatchMaker();
  let limit = FIRST_BATCH;
  let total = 0;
  const post = () => {
    total += rows.size;
    const { batch, transfer } = rows.take();
    self.postMessage({ rows: batch }, transfer);
  };
  const parser = new TreeRowsParser((name, path, isDir, depth) => {
    rows.add(name, path, isDir, depth);
    if (rows.size >= limit) {
      post();
      limit = BATCH;
    }
  });
  await readReply(reply, parser, () => false, alive);
  if (rows.size) post();
  self.postMessage({ done: true, total });
}

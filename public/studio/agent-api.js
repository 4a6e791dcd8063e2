// The one client of the agent's endpoints. Every request goes through send(),
// which adds the access token when the studio was opened with one; every
// refusal by the agent becomes an AgentError carrying the agent's own text, and a
// request that reaches nobody an AgentUnreachable (the studio then says the agent
// is gone until it answers again, see agent-link.js). The page's requests go
// through the page's connection; a worker makes one of its own (see tree-worker.js).
import { closeUnlessOpened, noteAgentReached, noteAgentUnreachable, watchAgent } from './agent-link.js';

const TOKEN_HEADER = 'X-Vantrel-Token';
const TOKEN_KEY = 'vantrel.agentToken';
const TOKEN_PREFIX = 'token=';

// How requests reach the agent: the fetch they go through, the token they carry,
// and who hears whether the agent answered. A worker's connection takes the page's
// token and reports to nobody (the page hears of a failure from the worker's
// answer); a test hands in a fetch of its own, and limits of its own.
export function makeAgentConnection({ fetch = (...args) => globalThis.fetch(...args), token = null, onReached = () => {}, onUnreachable = () => {}, limits = AGENT_LIMITS_MS } = {}) {
  return { fetch, token, onReached, onUnreachable, limits };
}

// How long the agent may take before it counts as not answering, by what a request
// does. A request's limit covers its reply's head and the body read under it; a
// streamed reply's limit is the pause between two pieces, never the whole.
// A save's grows with its size (savePerMegabyte), a run's pause with its command's
// own limit (the agent ends the command then, and says so).
export const AGENT_LIMITS_MS = Object.freeze({
  read: 15000,        // the agent's small answers, a file read, a folder's list
  search: 60000,      // text across a large project
  change: 60000,      // a write, a rename, a delete, a checkpoint put back
  savePerMegabyte: 1000,
  git: 120000,        // git itself may take long: a commit runs the project's hooks
  streamPause: 30000, // between two pieces of the tree's reply
  runGrace: 15000,    // past a command's own limit
});

const page = makeAgentConnection({
  onReached: () => noteAgentReached(),
  onUnreachable: () => noteAgentUnreachable(fetchHome),
});

// The token of an address fragment such as "#token=<secret>&rest", and the
// fragment without it. The value is percent-decoded; a "+" stays a "+".
export function splitTokenFragment(hash) {
  const pieces = hash.replace(/^#/, '').split('&');
  const index = pieces.findIndex((piece) => piece.startsWith(TOKEN_PREFIX));
  if (index < 0) return null;
  const raw = pieces[index].slice(TOKEN_PREFIX.length);
  pieces.splice(index, 1);
  let token;
  try {
    token = decodeURIComponent(raw);
  } catch {
    token = raw;
  }
  return { token, rest: pieces.filter((piece) => piece !== '').join('&') };
}

// The agent opens the studio at "#token=<secret>". The secret is kept for the
// tab's session (a reload, or a tab this one opens, keeps working) and taken out
// of the visible address so that it is not copied or bookmarked with it.
export function adoptAgentToken() {
  const found = splitTokenFragment(window.location.hash);
  if (found) {
    if (found.token) sessionStorage.setItem(TOKEN_KEY, found.token);
    const address = window.location.pathname + window.location.search + (found.rest ? '#' + found.rest : '');
    history.replaceState(history.state, '', address);
  }
  page.token = sessionStorage.getItem(TOKEN_KEY);
}

// status: the reply's; kind: what the agent says the failure was where the status
// cannot say it (the read route keeps 500 for a missing file, and marks it "missing").
export class AgentError extends Error {
  constructor(message, status, kind = null) {
    super(message);
    this.name = 'AgentError';
    this.status = status;
    this.kind = kind;
  }
}

// Nobody answered at the agent's address: no reply at all, not a refusal.
export class AgentUnreachable extends Error {
  constructor(cause) {
    super('el agente no responde (inícialo con ./run.sh)');
    this.name = 'AgentUnreachable';
    this.cause = cause;
  }
}

// A time limit that aborts a request unless renew() comes first; the caller's own
// signal still aborts it at once. renew(ms) sets the limit from then on; Infinity lifts it.
export function timeLimit(ms, outer) {
  const controller = new AbortController();
  let expired = false;
  let timer = null;
  const renew = (next = ms) => {
    ms = next;
    clearTimeout(timer);
    if (Number.isFinite(next)) timer = setTimeout(() => { expired = true; controller.abort(); }, next);
  };
  const passOn = () => controller.abort(outer.reason);
  if (outer?.aborted) passOn();
  else outer?.addEventListener('abort', passOn, { once: true });
  renew();
  return {
    signal: controller.signal,
    expired: () => expired,
    renew,
    end: () => { clearTimeout(timer); outer?.removeEventListener('abort', passOn); },
  };
}

// Sends a request and hands the reply to read(reply, alive), all within limitMs;
// a streamed read calls alive() at each piece, alive(ms) to change the pause allowed.
// An agent that accepts and then says nothing is as gone as one that is not there.
async function send(path, init = {}, connection = page, { limitMs = connection.limits.read, read = (reply) => reply } = {}) {
  const headers = new Headers(init.headers);
  if (connection.token) headers.set(TOKEN_HEADER, connection.token);
  const limit = timeLimit(limitMs, init.signal);
  const unreachable = (error) => {
    connection.onUnreachable();
    return new AgentUnreachable(error);
  };
  try {
    let reply;
    try {
      reply = await connection.fetch(path, { ...init, headers, signal: limit.signal });
    } catch (error) {
      if (limit.expired()) throw unreachable(error);
      // A request the page itself aborted (Stop) says nothing of the agent.
      if (init.signal?.aborted || !(error instanceof TypeError)) throw error;
      throw unreachable(error);
    }
    connection.onReached();
    return await read(reply, limit.renew);
  } catch (error) {
    if (limit.expired() && !(error instanceof AgentUnreachable)) throw unreachable(error);
    throw error;
  } finally {
    limit.end();
  }
}

async function refusal(reply) {
  return new AgentError((await reply.text()).trim() || 'HTTP ' + reply.status, reply.status, reply.headers.get('X-Vantrel-Failure'));
}

async function expectOk(reply) {
  if (!reply.ok) throw await refusal(reply);
  return reply;
}

async function getJson(path, limitMs = page.limits.read) {
  return send(path, {}, page, { limitMs, read: async (reply) => (await expectOk(reply)).json() });
}

// read: what to take of the reply within the limit (its head only by default);
// init: more of the request's own options (keepalive).
async function postJson(path, payload, { extraHeaders = {}, limitMs = page.limits.change, read = (reply) => reply, init = {} } = {}) {
  return send(path, {
    ...init,
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...extraHeaders },
    body: JSON.stringify(payload),
  }, page, { limitMs, read: async (reply) => read(await expectOk(reply)) });
}

const readBody = (path, take) => send(withPath('/api/fs/read', path), {}, page, { read: async (reply) => take(await expectOk(reply)) });

const withPath = (route, path) => route + '?path=' + encodeURIComponent(path);

// Keeps a status socket open to the agent, with the same token as every request,
// so the page sees at once when the agent ends.
export function watchAgentStatus() {
  watchAgent(fetchHome, page.token, (socket) => closeUnlessOpened(socket, page.limits.read, page.onUnreachable));
}

// The agent's project root as it last said it, or null before it has.
let agentRoot = null;
export const lastAgentRoot = () => agentRoot;

// { home, current }: the user's home folder and the project root.
export async function fetchHome() {
  const home = await getJson('/api/fs/home');
  if (home && typeof home.current === 'string') agentRoot = home.current;
  return home;
}

// { base }: where the live preview finds the project's files ("/preview/<key>/").
export const fetchPreviewBase = () => getJson('/api/preview-base');

// { folder }: the folder the agent was started with, or null.
export const fetchStartFolder = () => getJson('/api/start-folder');

// { current, parent, entries: [{ name, path, is_dir }] }
export const browseFolder = (path) => getJson(withPath('/api/fs/browse', path));

// { path, resolved, inside, exists, link }: where a path really leads (every
// link on the way followed) and whether that place is inside the project root.
export const resolvePlace = (path) => getJson(withPath('/api/fs/resolve', path));

// { challenge, answer, ticket }: what the user's own bridge must answer to the
// challenge, and the ticket it takes with a prompt.
export const fetchBridgeChallenge = () => getJson('/api/bridge/challenge');

// The tree's reply, still arriving, for reading as a stream (see tree-stream.js);
// hidden: with the names starting with "." (never .git).
// read(reply, alive): reads it, calling alive() at each piece; without it, only the
// reply's head is waited for within the limit.
export async function openTreeReply({ hidden = false } = {}, connection = page, read = null) {
  return send(hidden ? '/api/fs/tree?hidden=1' : '/api/fs/tree', {}, connection, {
    read: async (reply, alive) => {
      await expectOk(reply);
      if (!read) return reply;
      alive(connection.limits.streamPause);
      return read(reply, alive);
    },
  });
}

// A worker that reads the tree off the page's thread (see tree-worker.js), with
// the same token as every other request. The caller listens and terminates it.
export function openTreeWorker(request) {
  const worker = new Worker(new URL('./tree-worker.js', import.meta.url), { type: 'module' });
  worker.postMessage({ ...request, token: page.token });
  return worker;
}

export const readFileBytes = (path) => readBody(path, (reply) => reply.arrayBuffer());

export const readFileText = (path) => readBody(path, (reply) => reply.text());

// The body as text whatever the status: an error's text stands in for the file.
export async function readFileOrError(path) {
  return send(withPath('/api/fs/read', path), {}, page, { read: (reply) => reply.text() });
}

// A change made for a step of an assistant's run carries its mark, so the agent's
// checkpoint journal files it under that run and step (see checkpoints.js).
const marked = (stepMark) => (stepMark ? { 'X-Vantrel-Step': stepMark } : {});

export async function writeFile(path, content, stepMark) {
  const megabytes = content.length / (1024 * 1024);
  await postJson('/api/fs/write', { path, content }, {
    extraHeaders: marked(stepMark),
    limitMs: page.limits.change + megabytes * page.limits.savePerMegabyte,
  });
}

// The conversations the agent keeps for this project (docs/api.md).
export const fetchConversations = async () => (await getJson('/api/conversations/list')).conversations;
export const fetchConversation = (id) => getJson('/api/conversations/read?id=' + encodeURIComponent(id));
// As the page goes away, a small one is sent so that it outlives the page (browsers
// let such a request carry at most 64 KiB; a larger one was saved a moment after it changed).
export const saveConversation = (record, { leaving = false } = {}) => {
  const keepalive = leaving && JSON.stringify(record).length < 60_000;
  return postJson('/api/conversations/save', record, keepalive ? { init: { keepalive } } : {});
};
export const renameConversation = (id, title) => postJson('/api/conversations/rename', { id, title });
export const deleteConversation = (id) => postJson('/api/conversations/delete', { id });

// The runs the agent's journal holds for a conversation of this project (docs/api.md).
export const fetchTimeline = (conversation) =>
  getJson('/api/checkpoints/timeline?conversation=' + encodeURIComponent(conversation));

// Puts a run, a step or a file back; the restore is recorded under stepMark.
export async function restoreCheckpoint(ask, stepMark) {
  return postJson('/api/checkpoints/restore', ask, { extraHeaders: marked(stepMark), read: (reply) => reply.json() });
}

// The bytes of a version the journal keeps.
export async function fetchKeptVersion(hash) {
  return send('/api/checkpoints/version?hash=' + encodeURIComponent(hash), {}, page,
    { read: async (reply) => new Uint8Array(await (await expectOk(reply)).arrayBuffer()) });
}

export async function makeFolder(path) {
  await postJson('/api/fs/mkdir', { path });
}

export async function changeProjectRoot(path) {
  agentRoot = null;
  await postJson('/api/fs/chdir', { path });
  // The root as the agent writes it, for telling later whether it is still the same.
  await fetchHome().catch(() => {});
}

// Removes a file (never a folder) in the project root.
export async function removeFile(path) {
  await postJson('/api/fs/remove', { path });
}

// Renames an entry of the project; refused (409) when the new name is taken.
export async function renameEntry(from, to) {
  await postJson('/api/fs/rename', { from, to });
}

// Deletes a file, a link or a whole folder of the project.
export async function deleteEntry(path) {
  await postJson('/api/fs/delete', { path });
}

// { matches: [{ path, line, text }], truncated, filesSearched }: literal text across
// the project (folder: optional, under the root).
// options: { caseSensitive, wholeWord, regex, include, exclude } (see docs/api.md).
export function searchProjectText(query, folder = '', options = {}) {
  const params = new URLSearchParams({ query });
  if (folder) params.set('path', folder);
  if (options.caseSensitive === false) params.set('case', '0');
  if (options.wholeWord) params.set('word', '1');
  if (options.regex) params.set('regex', '1');
  if (options.include) params.set('include', options.include);
  if (options.exclude) params.set('exclude', options.exclude);
  return getJson('/api/fs/search?' + params, page.limits.search);
}

// Runs a command and hands each piece of its output to onOutput as it comes.
// Yields { output, exit }: exit is the failure text ("exit status 1", the time
// limit's text...) or empty. timeoutS 0 means no limit; signal ends the run
// (the agent then ends the command's whole process tree).
export async function streamCommand(command, { timeoutS = 0, signal, onOutput, stepMark } = {}, connection = page) {
  // The agent ends a command at its limit and says so; past that, its silence is
  // the agent's. A command without a limit may rightly print nothing for hours.
  const pause = timeoutS > 0 ? timeoutS * 1000 + connection.limits.runGrace : Infinity;
  return send('/api/exec/stream', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...marked(stepMark) },
    body: JSON.stringify({ command, timeout_s: timeoutS }),
    signal,
  }, connection, { read: async (reply, alive) => {
    await expectOk(reply);
    alive(pause);
    const reader = reply.body.pipeThrough(new TextDecoderStream()).getReader();
    let output = '';
    let pending = '';
    let exit = null;
    const takeLine = (line) => {
      if (!line) return;
      const record = JSON.parse(line);
      if (typeof record.output === 'string') {
        output += record.output;
        if (onOutput) onOutput(record.output);
      } else if (typeof record.exit === 'string') {
        exit = record.exit;
      }
    };
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      alive(pause);
      pending += value;
      const lines = pending.split('\n');
      pending = lines.pop();
      lines.forEach(takeLine);
    }
    takeLine(pending);
    if (exit === null) throw new Error('la salida del comando se cortó antes de terminar');
    return { output, exit };
  } });
}

// The project's git state: { available, repository, branch, commit, entries: [{ path,
// from?, staged, unstaged, untracked, conflicted }], truncated } (see docs/api.md).
export const fetchGitStatus = () => getJson('/api/git/status', page.limits.git);

// The project's map of folders, files and symbols, cut to `tokens`, nearest to the `near` paths first.
export function fetchCodeMap({ tokens, charsPerToken, near = [] }) {
  const query = new URLSearchParams({ tokens: String(tokens), chars_per_token: String(charsPerToken) });
  for (const path of near) query.append('near', path);
  return getJson('/api/code/map?' + query, page.limits.search);
}

// { original, modified? , binary, tooLarge }: the two sides of a file's diff.
export const fetchGitDiff = (path, staged) =>
  getJson('/api/git/diff?' + new URLSearchParams({ path, staged: staged ? '1' : '0' }), page.limits.git);

export const fetchGitLog = (count = 20) => getJson('/api/git/log?count=' + count, page.limits.git);

// { branches, current }
export const fetchGitBranches = () => getJson('/api/git/branches', page.limits.git);

// Each changes the repository: one path ("." for the whole project), a message or a branch.
export const gitStage = (path) => postJson('/api/git/stage', { path }, { limitMs: page.limits.git });
export const gitUnstage = (path) => postJson('/api/git/unstage', { path }, { limitMs: page.limits.git });
export const gitDiscard = (path) => postJson('/api/git/discard', { path }, { limitMs: page.limits.git });
export const gitCommit = (message) => postJson('/api/git/commit', { message }, { limitMs: page.limits.git });
export const gitSwitch = (branch) => postJson('/api/git/switch', { branch }, { limitMs: page.limits.git });
export const gitCreateBranch = (branch) => postJson('/api/git/branch', { branch }, { limitMs: page.limits.git });

// A WebSocket to one of the agent's socket routes; a browser's socket sends no header
// of its own, so the token goes as a subprotocol.
// A socket the agent has not opened within the read limit is closed (its users hear
// the close as for any other) and counts as an agent that does not answer.
export function openAgentSocket(path) {
  const url = new URL(path, window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(url, page.token ? ['vantrel', 'vantrel-token.' + page.token] : ['vantrel']);
  closeUnlessOpened(socket, page.limits.read, page.onUnreachable);
  return socket;
}

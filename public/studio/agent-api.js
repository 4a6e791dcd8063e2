// The one client of the agent's endpoints. Every request goes through send(),
// which adds the access token when the studio was opened with one; every
// refusal by the agent becomes an AgentError carrying the agent's own text, and a
// request that reaches nobody an AgentUnreachable (the studio then says the agent
// is gone until it answers again, see agent-link.js). The page's requests go
// through the page's connection; a worker makes one of its own (see tree-worker.js).
import { noteAgentReached, noteAgentUnreachable, watchAgent } from './agent-link.js';

const TOKEN_HEADER = 'X-Vantrel-Token';
const TOKEN_KEY = 'vantrel.agentToken';
const TOKEN_PREFIX = 'token=';

// How requests reach the agent: the fetch they go through, the token they carry,
// and who hears whether the agent answered. A worker's connection takes the page's
// token and reports to nobody (the page hears of a failure from the worker's
// answer); a test hands in a fetch of its own.
export function makeAgentConnection({ fetch = (...args) => globalThis.fetch(...args), token = null, onReached = () => {}, onUnreachable = () => {} } = {}) {
  return { fetch, token, onReached, onUnreachable };
}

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

async function send(path, init = {}, connection = page) {
  const headers = new Headers(init.headers);
  if (connection.token) headers.set(TOKEN_HEADER, connection.token);
  let reply;
  try {
    reply = await connection.fetch(path, { ...init, headers });
  } catch (error) {
    // A request the page itself aborted (Stop) says nothing of the agent.
    if (init.signal?.aborted || !(error instanceof TypeError)) throw error;
    connection.onUnreachable();
    throw new AgentUnreachable(error);
  }
  connection.onReached();
  return reply;
}

async function refusal(reply) {
  return new AgentError((await reply.text()).trim() || 'HTTP ' + reply.status, reply.status, reply.headers.get('X-Vantrel-Failure'));
}

async function expectOk(reply) {
  if (!reply.ok) throw await refusal(reply);
  return reply;
}

async function getJson(path) {
  const reply = await expectOk(await send(path));
  return reply.json();
}

async function postJson(path, payload, extraHeaders = {}) {
  return expectOk(await send(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...extraHeaders },
    body: JSON.stringify(payload),
  }));
}

const withPath = (route, path) => route + '?path=' + encodeURIComponent(path);

// Keeps a status socket open to the agent, with the same token as every request,
// so the page sees at once when the agent ends.
export function watchAgentStatus() {
  watchAgent(fetchHome, page.token);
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
export async function openTreeReply({ hidden = false } = {}, connection = page) {
  return expectOk(await send(hidden ? '/api/fs/tree?hidden=1' : '/api/fs/tree', {}, connection));
}

// A worker that reads the tree off the page's thread (see tree-worker.js), with
// the same token as every other request. The caller listens and terminates it.
export function openTreeWorker(request) {
  const worker = new Worker(new URL('./tree-worker.js', import.meta.url), { type: 'module' });
  worker.postMessage({ ...request, token: page.token });
  return worker;
}

export async function readFileBytes(path) {
  const reply = await expectOk(await send(withPath('/api/fs/read', path)));
  return reply.arrayBuffer();
}

export async function readFileText(path) {
  const reply = await expectOk(await send(withPath('/api/fs/read', path)));
  return reply.text();
}

// The body as text whatever the status: an error's text stands in for the file.
export async function readFileOrError(path) {
  return (await send(withPath('/api/fs/read', path))).text();
}

// A change made for a step of an assistant's run carries its mark, so the agent's
// checkpoint journal files it under that run and step (see checkpoints.js).
const marked = (stepMark) => (stepMark ? { 'X-Vantrel-Step': stepMark } : {});

export async function writeFile(path, content, stepMark) {
  await postJson('/api/fs/write', { path, content }, marked(stepMark));
}

// The runs the agent's journal holds for a conversation of this project (docs/api.md).
export const fetchTimeline = (conversation) =>
  getJson('/api/checkpoints/timeline?conversation=' + encodeURIComponent(conversation));

// Puts a run, a step or a file back; the restore is recorded under stepMark.
export async function restoreCheckpoint(ask, stepMark) {
  return (await postJson('/api/checkpoints/restore', ask, marked(stepMark))).json();
}

// The bytes of a version the journal keeps.
export async function fetchKeptVersion(hash) {
  const reply = await expectOk(await send('/api/checkpoints/version?hash=' + encodeURIComponent(hash)));
  return new Uint8Array(await reply.arrayBuffer());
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
  return getJson('/api/fs/search?' + params);
}

// Runs a command and hands each piece of its output to onOutput as it comes.
// Yields { output, exit }: exit is the failure text ("exit status 1", the time
// limit's text...) or empty. timeoutS 0 means no limit; signal ends the run
// (the agent then ends the command's whole process tree).
export async function streamCommand(command, { timeoutS = 0, signal, onOutput, stepMark } = {}) {
  const reply = await expectOk(await send('/api/exec/stream', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...marked(stepMark) },
    body: JSON.stringify({ command, timeout_s: timeoutS }),
    signal,
  }));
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
    pending += value;
    const lines = pending.split('\n');
    pending = lines.pop();
    lines.forEach(takeLine);
  }
  takeLine(pending);
  if (exit === null) throw new Error('la salida del comando se cortó antes de terminar');
  return { output, exit };
}

// The project's git state: { available, repository, branch, commit, entries: [{ path,
// from?, staged, unstaged, untracked, conflicted }], truncated } (see docs/api.md).
export const fetchGitStatus = () => getJson('/api/git/status');

// The project's map of folders, files and symbols, cut to `tokens`, nearest to the `near` paths first.
export function fetchCodeMap({ tokens, charsPerToken, near = [] }) {
  const query = new URLSearchParams({ tokens: String(tokens), chars_per_token: String(charsPerToken) });
  for (const path of near) query.append('near', path);
  return getJson('/api/code/map?' + query);
}

// { original, modified? , binary, tooLarge }: the two sides of a file's diff.
export const fetchGitDiff = (path, staged) =>
  getJson('/api/git/diff?' + new URLSearchParams({ path, staged: staged ? '1' : '0' }));

export const fetchGitLog = (count = 20) => getJson('/api/git/log?count=' + count);

// { branches, current }
export const fetchGitBranches = () => getJson('/api/git/branches');

// Each changes the repository: one path ("." for the whole project), a message or a branch.
export const gitStage = (path) => postJson('/api/git/stage', { path });
export const gitUnstage = (path) => postJson('/api/git/unstage', { path });
export const gitDiscard = (path) => postJson('/api/git/discard', { path });
export const gitCommit = (message) => postJson('/api/git/commit', { message });
export const gitSwitch = (branch) => postJson('/api/git/switch', { branch });
export const gitCreateBranch = (branch) => postJson('/api/git/branch', { branch });

// A WebSocket to one of the agent's socket routes; a browser's socket sends no header
// of its own, so the token goes as a subprotocol.
export function openAgentSocket(path) {
  const url = new URL(path, window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return new WebSocket(url, page.token ? ['vantrel', 'vantrel-token.' + page.token] : ['vantrel']);
}

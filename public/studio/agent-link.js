// Whether the agent answers. A request that cannot reach it at all (the agent
// ended, ./run.sh was stopped) puts the studio in its disconnected state: a bar
// under the navbar says so and how to start the agent again, the agent is asked
// again by itself with a pause that grows to a bound, and the first answer ends the
// state and tells whoever waits for it (the saves asked for meanwhile go out then).
// The agent's status socket stays open while the agent runs, so that its end shows
// at once rather than at the next request.
const RETRY_FIRST_MS = 500;
const RETRY_MAX_MS = 4000;
const SOCKET_PATH = '/api/status/socket';
const SOCKET_PROTOCOL = 'vantrel';
const SOCKET_TOKEN_PREFIX = 'vantrel-token.';
// A socket that closes while the agent still answers (its idle limit, a refusal) is
// opened again after a pause that grows to a bound.
const SOCKET_REOPEN_FIRST_MS = 1000;
const SOCKET_REOPEN_MAX_MS = 30000;

let gone = false;
let probe = null;
let delay = RETRY_FIRST_MS;
let timer = null;
let attempts = 0;
const backListeners = [];

export const agentGone = () => gone;

// listener(home): the agent answers again; home is its { home, current } reply.
export function onAgentBack(listener) {
  backListeners.push(listener);
}

function bar() {
  return typeof document === 'undefined' ? null : document.getElementById('agent-offline');
}

function showBar() {
  const element = bar();
  if (!element) return;
  element.hidden = false;
  element.querySelector('.agent-offline-retry-note').textContent = attempts
    ? 'Reintentando cada ' + Math.round(delay / 1000 * 10) / 10 + ' s (' + attempts + ' intentos)…'
    : 'Reintentando…';
}

function schedule() {
  clearTimeout(timer);
  timer = setTimeout(tryAgain, delay);
}

async function tryAgain() {
  timer = null;
  if (!gone || !probe) return;
  attempts += 1;
  let home = null;
  try {
    home = await probe();
  } catch {
    // Not yet: the bar stays and the next attempt waits longer.
  }
  if (home) {
    noteAgentReached(home);
    return;
  }
  if (!gone) return;
  delay = Math.min(delay * 2, RETRY_MAX_MS);
  showBar();
  schedule();
}

// A request found nobody at the agent's address. ask() asks the agent for its
// home reply and yields it, or fails while it is still gone.
export function noteAgentUnreachable(ask) {
  probe = ask;
  if (gone) return;
  // Only a page has a bar and the time to wait; the studio's unit tests have neither.
  if (!bar()) return;
  gone = true;
  delay = RETRY_FIRST_MS;
  attempts = 0;
  showBar();
  schedule();
}

// Any answer from the agent, whatever its status. home: the agent's home reply
// when this answer was one.
export async function noteAgentReached(home = null) {
  if (!gone) return;
  gone = false;
  clearTimeout(timer);
  timer = null;
  const element = bar();
  if (element) element.hidden = true;
  let reply = home;
  if (!reply && probe) {
    try {
      reply = await probe();
    } catch {
      reply = null;
    }
  }
  for (const listener of backListeners) listener(reply);
}

// Closes a socket still opening after limitMs (an agent that takes the connection and
// says nothing) and tells onLate.
export function closeUnlessOpened(opening, limitMs, onLate) {
  const timer = setTimeout(() => {
    if (opening.readyState !== SOCKET_CONNECTING) return;
    opening.close();
    onLate();
  }, limitMs);
  opening.addEventListener('open', () => clearTimeout(timer), { once: true });
  opening.addEventListener('close', () => clearTimeout(timer), { once: true });
}

const SOCKET_CONNECTING = 0;  // a WebSocket's readyState while it opens
let socket = null;
let socketToken = null;
let socketOpening = () => {};
let reopenDelay = SOCKET_REOPEN_FIRST_MS;

function openStatusSocket() {
  if (socket || gone || typeof WebSocket === 'undefined') return;
  const url = new URL(SOCKET_PATH, window.location.href);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  const protocols = socketToken ? [SOCKET_PROTOCOL, SOCKET_TOKEN_PREFIX + socketToken] : [SOCKET_PROTOCOL];
  let opened;
  try {
    opened = new WebSocket(url, protocols);
  } catch {
    return;
  }
  socket = opened;
  socketOpening(opened);
  opened.addEventListener('open', () => { reopenDelay = SOCKET_REOPEN_FIRST_MS; });
  opened.addEventListener('close', async () => {
    if (socket !== opened) return;
    socket = null;
    if (!probe) return;
    try {
      await probe();
    } catch {
      // The request that failed has put the studio in its disconnected state.
      return;
    }
    setTimeout(openStatusSocket, reopenDelay);
    reopenDelay = Math.min(reopenDelay * 2, SOCKET_REOPEN_MAX_MS);
  });
}

// ask: as for noteAgentUnreachable; token: the agent's access token, or null;
// opening(socket): told of each socket as it starts to open (to bound its opening).
export function watchAgent(ask, token, opening = () => {}) {
  probe = ask;
  socketToken = token;
  socketOpening = opening;
  openStatusSocket();
}

onAgentBack(() => {
  reopenDelay = SOCKET_REOPEN_FIRST_MS;
  openStatusSocket();
});

export function wireAgentLink() {
  bar()?.querySelector('.agent-offline-retry')?.addEventListener('click', () => {
    delay = RETRY_FIRST_MS;
    tryAgain();
  });
}

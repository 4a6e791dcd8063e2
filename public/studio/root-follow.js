// A program outside the studio (a second ./run.sh FOLDER) can change the agent's
// project root; the agent counts those changes and this page follows them, since
// its files' paths would otherwise lead into the new root. Asked while the page is
// shown: every few seconds, and as soon as it is shown or focused again. The
// studio's own changes (the picker, another tab) are not counted: each page keeps
// the project it opened.
import { fetchHome, fetchStartFolder } from './agent-api.js';
import { agentGone, onAgentBack } from './agent-link.js';
import { openProjectRoot } from './open-project-root.js';
import { openProject } from './project-open.js';

const CHECK_EVERY_MS = 2000;
let checking = false;
// The count this page last saw; null until it has, and again once the agent was gone
// (a new agent counts afresh).
let seen = null;

async function check() {
  if (checking || document.hidden || agentGone()) return;
  checking = true;
  try {
    const changes = (await fetchStartFolder()).rootChangesFromPrograms;
    const followed = seen !== null && changes !== seen;
    seen = changes;
    if (!followed) return;
    const { current } = await fetchHome();
    if (current !== openProjectRoot()) await openProject(current);
  } catch {
    // The agent is gone or refused: its own state says so; the next check tries again.
  } finally {
    checking = false;
  }
}

export function wireRootFollowing() {
  onAgentBack(() => { seen = null; });
  check();
  setInterval(check, CHECK_EVERY_MS);
  document.addEventListener('visibilitychange', check);
  window.addEventListener('focus', check);
}

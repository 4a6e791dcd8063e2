// What the assistant changed, so that it can be undone: the agent keeps it (its
// checkpoint journal); the page marks each change with its run and step and shows
// the timeline the agent gives back.
import { AgentError, fetchTimeline, readFileBytes } from './agent-api.js';

const listeners = new Set();

const notify = () => listeners.forEach((listener) => listener());

export function onCheckpointsChanged(listener) {
  listeners.add(listener);
}

// The file's text as it is now: { exists, text, readable, reason }. Text that
// is not UTF-8 cannot be written back faithfully by the text write route.
export async function currentContents(path) {
  let bytes;
  try {
    bytes = await readFileBytes(path);
  } catch (error) {
    if (error instanceof AgentError && error.kind === 'missing') return { exists: false, text: null, readable: true };
    return { exists: true, text: null, readable: false, reason: 'no se pudo leer su contenido anterior' };
  }
  try {
    return { exists: true, text: new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes), readable: true };
  } catch {
    return { exists: true, text: null, readable: false, reason: 'su contenido anterior no era texto UTF-8' };
  }
}

// Each run of the assistant (or Apply) is a run of the agent's checkpoint journal:
// every change it makes carries "<conversation>/<run>/<step>", so the agent keeps it,
// across reloads and restarts. The page keeps only the timeline it last read.
let conversationId = 'principal';
let timeline = null;

export const currentConversation = () => conversationId;

// Another conversation shows its own timeline.
export function setConversation(id) {
  if (!/^[A-Za-z0-9_-]{1,64}$/.test(id) || id === conversationId) return;
  conversationId = id;
  refreshTimeline();
}

const runName = (label) => label + '-' + Date.now().toString(36) + Math.random().toString(36).slice(2, 6);

export function openCheckpoint(label) {
  const run = runName(label);
  let step = 0;
  return {
    run,
    // The mark of the next step's changes.
    nextStep() {
      step += 1;
      return `${conversationId}/${run}/${step}`;
    },
    async beforeWrite() {},
    afterWrite() {},
    noteCommand() {},
    close() {
      return refreshTimeline();
    },
  };
}

// A restore is a run of its own, named after what it undoes, so it can be undone too.
export function restoreMark(target) {
  const run = ('undo-' + target).slice(0, 55) + '-' + Math.random().toString(36).slice(2, 8);
  return { run, mark: `${conversationId}/${run}/1` };
}

export async function refreshTimeline() {
  try {
    timeline = await fetchTimeline(conversationId);
  } catch {
    // No agent, or one without the journal: the timeline stays as last read.
  }
  notify();
}

export const latestTimeline = () => timeline;

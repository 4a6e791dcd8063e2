// What the assistant changed, so that it can be undone: for each run (or
// Apply), the contents every file it wrote had before, or that it did not
// exist. Kept in memory for the page's life.
import { AgentError, readFileBytes } from './agent-api.js';

const checkpoints = [];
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

export function openCheckpoint(label) {
  const checkpoint = { label, files: new Map(), ranCommands: false };
  return {
    // Only the first write of a file in a checkpoint keeps its earlier contents.
    async beforeWrite(path) {
      if (checkpoint.files.has(path)) return;
      checkpoint.files.set(path, { path, before: await currentContents(path), written: null });
    },
    afterWrite(path, content) {
      const entry = checkpoint.files.get(path);
      if (entry) entry.written = content;
    },
    noteCommand() {
      checkpoint.ranCommands = true;
    },
    // A checkpoint that changed something is offered for undo.
    close() {
      for (const [path, entry] of checkpoint.files) if (entry.written === null) checkpoint.files.delete(path);
      if (checkpoint.files.size === 0) return;
      checkpoints.push(checkpoint);
      notify();
    },
  };
}

export const latestCheckpoint = () => checkpoints.at(-1) ?? null;

export function dropLatestCheckpoint() {
  checkpoints.pop();
  notify();
}

// Saving the open file, and the status line under the editor that tells how it went.
// A save asked for while the agent is gone waits for it and goes out when it is back.
import { AgentUnreachable, lastAgentRoot, writeFile } from './agent-api.js';
import { onAgentBack } from './agent-link.js';
import { noteProjectChanged } from './git-status.js';

const SAVE_CONFIRM_MS = 300;
const SAVE_STATUS_HIDE_MS = 1500;
export const READ_ONLY_NOTICE = '🔒 Solo lectura: el archivo no es texto UTF-8';

// Files whose bytes are not valid UTF-8: shown, never written back.
const readOnlyFiles = new Set();

export function markReadOnly(path, readOnly) {
  if (readOnly) readOnlyFiles.add(path);
  else readOnlyFiles.delete(path);
}

// The text each file had on disk when it was last loaded or saved here, to
// tell unsaved edits from the file as it is.
const diskTexts = new Map();

const cleanListeners = [];

export function onMarkedClean(listener) {
  cleanListeners.push(listener);
}

export function markClean(path, text) {
  diskTexts.set(path, text);
  for (const listener of cleanListeners) listener(path);
}

// The file's text as last read or saved here; undefined when never read.
export const diskText = (path) => diskTexts.get(path);

// Only the latest save drives the status, so a late confirmation of an earlier
// save never covers a later failure.
let saveSequence = 0;

function showSaveStatus(text, failed) {
  const status = document.getElementById('editor-status');
  if (!status) return;
  status.textContent = text;
  status.classList.remove('choosing');
  status.classList.toggle('failed', failed);
  status.style.display = 'block';
}

function hideSaveStatus() {
  const status = document.getElementById('editor-status');
  if (!status) return;
  status.style.display = 'none';
  status.classList.remove('choosing');
}

// A newly shown file ends whatever status an earlier save left.
export function showFileNotice(readOnly) {
  saveSequence++;
  if (readOnly) showSaveStatus(READ_ONLY_NOTICE, true);
  else hideSaveStatus();
}

// choices: { takeDisk, keepMine }, each run by its button; the notice then goes.
export function showChangedOnDiskNotice(choices = null) {
  saveSequence++;
  showSaveStatus('⚠️ QUORVEN cambió este archivo en el disco. Tus cambios sin guardar siguen aquí; guardar los escribirá encima.', true);
  const status = document.getElementById('editor-status');
  if (!status || !choices) return;
  status.classList.add('choosing');
  const button = (label, className, act) => {
    const element = document.createElement('button');
    element.className = 'status-choice ' + className;
    element.textContent = label;
    element.addEventListener('click', () => {
      hideChangedOnDiskNotice();
      act();
    });
    return element;
  };
  status.append(' ',
    button('📥 Cargar la versión del disco', 'take-disk', choices.takeDisk),
    button('✋ Conservar mis cambios', 'keep-mine', choices.keepMine));
}

export function hideChangedOnDiskNotice() {
  const status = document.getElementById('editor-status');
  if (status?.classList.contains('choosing')) hideSaveStatus();
}

// path -> the text of its latest save asked for while the agent was gone, and the
// project root the agent had then: a save goes out only to that same root.
const waitingSaves = new Map();
let waitingRoot = null;

export const WAITING_NOTICE = '⏳ El agente no responde: se guardará cuando vuelva';

onAgentBack(async (home) => {
  if (waitingSaves.size === 0) return;
  const saves = [...waitingSaves];
  waitingSaves.clear();
  if (!home || waitingRoot === null || home.current !== waitingRoot) {
    // Another project's root: the same relative path there is another file. The
    // edits stay in their tabs, still marked unsaved.
    showSaveStatus('⚠️ No se guardó: el agente volvió con otra carpeta de proyecto (' + (home?.current ?? '?') +
      '). Tus cambios siguen sin guardar en el editor.', true);
    return;
  }
  for (const [path, content] of saves) await saveFile(path, content);
});

// Yields whether the file was written (a save left waiting for the agent yields false).
// stepMark: the save is a step of an assistant's run (Apply), recorded by the agent.
export async function saveFile(path, content, stepMark) {
  const sequence = ++saveSequence;
  const isLatest = () => sequence === saveSequence;
  showSaveStatus('Guardando...', false);
  if (readOnlyFiles.has(path)) {
    showSaveStatus('⚠️ No se guardó. ' + READ_ONLY_NOTICE, true);
    return false;
  }
  let failure = null;
  try {
    await writeFile(path, content, stepMark);
  } catch (error) {
    if (error instanceof AgentUnreachable) {
      if (waitingSaves.size === 0) waitingRoot = lastAgentRoot();
      waitingSaves.set(path, content);
      if (isLatest()) showSaveStatus(WAITING_NOTICE, true);
      return false;
    }
    failure = error.message;
  }
  if (failure === null) {
    markClean(path, content);
    noteProjectChanged();
  }
  if (!isLatest()) return failure === null;
  // A failed save keeps its message up until the next save or file load; the
  // edits stay in the editor.
  if (failure !== null) {
    showSaveStatus('⚠️ Error al guardar: ' + failure, true);
    return false;
  }
  setTimeout(() => {
    if (!isLatest()) return;
    showSaveStatus('✓', false);
    setTimeout(() => { if (isLatest()) hideSaveStatus(); }, SAVE_STATUS_HIDE_MS);
  }, SAVE_CONFIRM_MS);
  return true;
}

// One tool call of a run, under the user's control: asked first when the user
// wants that, its command output shown as it comes, its writes kept for undo,
// and the sidebar brought up to date after it.
import { fetchHome, resolvePlace, writeFile } from './agent-api.js';
import { askApproval } from './approval-card.js';
import { addRules, goesAhead, projectApprovals } from './approval-settings.js';
import { appendMsg } from './chat-view.js';
import { currentContents } from './checkpoints.js';
import { commandVerdict } from './command-rules.js';
import { applyTaken, refusalNote } from './hunks.js';
import { showLiveOutput } from './live-output.js';
import { markdownText } from './markdown-text.js';
import { followFileChanges } from './sidebar-follow.js';
import { toolArguments } from './tool-call.js';
import { executeTool, findTool, projectRoot, WRITE_DONE } from './tools.js';
import { askBeforeActing, commandTimeLimitS } from './user-controls.js';
import { unlessStopped } from './run-control.js';
import { visibleString } from './visible-text.js';

// Where the tool's path really leads and whether that is inside the project
// root, as the agent finds it: the path's text cannot say where a link inside
// the project goes. A place that cannot be learnt counts as outside: the card
// then asks.
async function placeOf(tool, args) {
  if (!tool.reaches) return null;
  try {
    const { root, separator } = await projectRoot();
    const place = await resolvePlace(tool.reaches(args, { root, separator }));
    return { leadsTo: place.resolved, outside: !place.inside };
  } catch {
    return { leadsTo: args.path, outside: true };
  }
}

// A write or an edit shows the file as it would become; an edit that cannot be
// made (its text is not there once) asks nothing: it fails and changes nothing.
async function writeProposal(tool, args, place) {
  const proposed = await tool.proposedText(args);
  if (proposed.error) return null;
  const proposal = { kind: 'write', path: args.path, leadsTo: place.leadsTo, outside: place.outside, after: proposed.text };
  const before = await currentContents(args.path);
  if (!before.readable) return { ...proposal, before: '', note: 'El contenido actual no es texto UTF-8 y no se muestra.' };
  return { ...proposal, before: before.exists ? before.text : null };
}

// The model is told when the file changed between the card and Permitir.
const CHANGED_SINCE_CARD = 'The file changed after the user was shown this change; it was not changed. Read it again before changing it.';

// Whether the file is still as the card showed it: what the user allowed is the
// change from that text, not from whatever is there at Permitir.
async function stillAsShown(proposal) {
  if (proposal.note) return true;
  const now = await currentContents(proposal.path);
  if (!now.readable) return false;
  return proposal.before === null ? !now.exists : now.exists && now.text === proposal.before;
}

// The project as the agent reports it now: its root, and the shell that reads
// command lines (older agents name none: their separator tells).
async function projectNow() {
  try {
    const home = await fetchHome();
    const shell = home.shell === 'cmd' || home.shell === 'sh' ? home.shell : (home.separator === '\\' ? 'cmd' : 'sh');
    return { root: typeof home.current === 'string' ? home.current : null, shell };
  } catch {
    return { root: null, shell: 'sh' };
  }
}

// A command asks unless the project lets commands go ahead, or every part of
// the line matches a rule and nothing it redirects writes outside the root.
async function commandProposal(args, project, askAll) {
  const { root, shell } = project;
  if (!askAll && goesAhead(root, 'commands')) return null;
  const rules = projectApprovals(root).rules;
  const verdict = await commandVerdict(args.command, { shell, root, rules, placeOf: resolvePlace });
  if (!askAll && verdict.unasked) return null;
  return { kind: 'command', command: args.command, shell, verdict };
}

// What the card asks about, or null when this call needs no asking. Reads,
// listings and searches inside the project never ask; the others ask unless
// the project lets their kind go ahead (askAll, "Preguntar antes de actuar",
// asks for every one whatever the project says). A write outside the project
// always asks.
async function proposalFor(tool, args, askAll) {
  const project = await projectNow();
  if (tool.runsCommand) return commandProposal(args, project, askAll);
  const place = await placeOf(tool, args);
  if (tool.asksFirst) {
    if (!askAll && !place.outside && goesAhead(project.root, 'writesInside')) return null;
    return writeProposal(tool, args, place);
  }
  if (place && place.outside) {
    if (!askAll && goesAhead(project.root, 'readsOutside')) return null;
    return { kind: tool.outsideKind || 'read', path: args.path, leadsTo: place.leadsTo };
  }
  return null;
}

// Only some hunks taken: the file as it was with those applied, written
// through the same checkpoint as any write, and the model told which were not.
async function writeTakenHunks(proposal, answer, checkpoint, onFailure) {
  const text = applyTaken(answer.diff, answer.taken);
  try {
    await checkpoint.beforeWrite(proposal.path);
    await writeFile(proposal.path, text, checkpoint.nextStep());
    checkpoint.afterWrite(proposal.path, text);
  } catch (error) {
    onFailure(error && error.message ? error.message : String(error));
    return { text: 'Error writing file.', ok: false };
  }
  return { text: WRITE_DONE + '\n' + refusalNote(proposal.path, answer.diff, answer.taken), ok: true, wrote: proposal.path };
}

// The agent's words about a failed tool, for the user (the model gets the tool's
// result). A tool ended by Stop has not failed: the stop is reported on its own.
function reportFailure(name, run) {
  return (message) => {
    if (run.signal.aborted) return;
    appendMsg('system', '❌ ' + markdownText(name) + ': ' + markdownText(visibleString(message)));
  };
}

// The folded result's line: the tool's own words for what it did; a failed
// call's words are already in the chat. A command's exit is its own summary.
function summaryOf(tool, outcome, exit) {
  if (!tool) return '❌ ' + outcome.text;
  if (!outcome.ok && !tool.runsCommand) return '';
  return tool.summary ? tool.summary(outcome.text, { exit }) : '';
}

// Yields { result, summary, liveOutput }; fails with RunStopped when the run is stopped
// (carrying partialOutput, what a command printed until then).
export async function runToolStep(name, body, run, checkpoint) {
  const tool = findTool(name);
  let partial = null;
  if (tool) {
    const args = toolArguments(body, tool.parameters);
    let proposal = null;
    const answer = await unlessStopped(run, proposalFor(tool, args, askBeforeActing())
      .then((shown) => {
        proposal = shown;
        return shown === null ? { allowed: true } : askApproval(shown, run.signal);
      }));
    if (!answer.allowed) return { result: tool.declined, summary: '🚫 Rechazado: no se hizo nada', liveOutput: null };
    if (answer.rules && answer.rules.length) addRules((await projectNow()).root, answer.rules);
    if (proposal && proposal.kind === 'write' && !(await unlessStopped(run, stillAsShown(proposal)))) {
      reportFailure(name, run)('el archivo cambió después de mostrarse la tarjeta; no se cambió nada');
      return { result: CHANGED_SINCE_CARD, summary: '', liveOutput: null };
    }
    if (answer.taken) partial = { proposal, answer };
  }
  if (partial) {
    const outcome = await unlessStopped(run, writeTakenHunks(partial.proposal, partial.answer, checkpoint, reportFailure(name, run)));
    if (outcome.wrote) followFileChanges([outcome.wrote]);
    const summary = outcome.ok ? '✏️ ' + partial.answer.taken.size + ' de ' + partial.answer.diff.hunks.length + ' cambios escritos' : '';
    return { result: outcome.text, summary, liveOutput: null };
  }
  const liveOutput = tool && tool.runsCommand ? showLiveOutput() : null;
  if (liveOutput) checkpoint.noteCommand();
  let exit = null;
  const context = {
    signal: run.signal,
    timeLimitS: commandTimeLimitS(),
    onOutput: liveOutput ? liveOutput.append : undefined,
    onExit: (exitText) => {
      exit = exitText;
      if (liveOutput) liveOutput.finish(exitText);
    },
    beforeWrite: checkpoint.beforeWrite,
    afterWrite: checkpoint.afterWrite,
    stepMark: checkpoint.nextStep(),
    onFailure: reportFailure(name, run),
  };
  let outcome;
  try {
    outcome = await unlessStopped(run, executeTool(name, body, context));
  } catch (error) {
    // What the command printed before the stop still goes to the model.
    if (liveOutput) error.partialOutput = liveOutput.text;
    if (liveOutput) liveOutput.finish('⏹️ Detenido por el usuario');
    throw error;
  }
  if (tool && tool.runsCommand) followFileChanges();
  else if (outcome.wrote) followFileChanges([outcome.wrote]);
  return { result: outcome.text, summary: summaryOf(tool, outcome, exit), liveOutput };
}

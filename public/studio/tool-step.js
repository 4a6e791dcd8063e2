// One tool call of a run, under the user's control: asked first when the user
// wants that, its command output shown as it comes, its writes kept for undo,
// and the sidebar brought up to date after it.
import { askApproval } from './approval-card.js';
import { currentContents } from './checkpoints.js';
import { showLiveOutput } from './live-output.js';
import { followFileChanges } from './sidebar-follow.js';
import { toolArguments } from './tool-call.js';
import { executeTool, findTool } from './tools.js';
import { askBeforeActing, commandTimeLimitS } from './user-controls.js';
import { unlessStopped } from './run-control.js';

async function proposalFor(tool, args) {
  if (tool.runsCommand) return { kind: 'command', command: args.command };
  const before = await currentContents(args.path);
  if (!before.readable) {
    return { kind: 'write', path: args.path, before: '', after: args.content, note: 'El contenido actual no es texto UTF-8 y no se muestra.' };
  }
  return { kind: 'write', path: args.path, before: before.exists ? before.text : null, after: args.content };
}

// Yields { result, liveOutput }; fails with RunStopped when the run is stopped
// (carrying partialOutput, what a command printed until then).
export async function runToolStep(name, body, run, checkpoint) {
  const tool = findTool(name);
  if (tool && tool.asksFirst && askBeforeActing()) {
    const args = toolArguments(body, tool.parameters);
    const allowed = await unlessStopped(run, proposalFor(tool, args).then((proposal) => askApproval(proposal, run.signal)));
    if (!allowed) return { result: tool.declined, liveOutput: null };
  }
  const liveOutput = tool && tool.runsCommand ? showLiveOutput() : null;
  if (liveOutput) checkpoint.noteCommand();
  const context = {
    signal: run.signal,
    timeLimitS: commandTimeLimitS(),
    onOutput: liveOutput ? liveOutput.append : undefined,
    onExit: liveOutput ? liveOutput.finish : undefined,
    beforeWrite: checkpoint.beforeWrite,
    afterWrite: checkpoint.afterWrite,
  };
  let result;
  try {
    result = await unlessStopped(run, executeTool(name, body, context));
  } catch (error) {
    // What the command printed before the stop still goes to the model.
    if (liveOutput) error.partialOutput = liveOutput.text;
    if (liveOutput) liveOutput.finish('⏹️ Detenido por el usuario');
    throw error;
  }
  if (tool && tool.runsCommand) followFileChanges();
  else if (tool && tool.writes && result === 'File written successfully.') followFileChanges([tool.writes(toolArguments(body, tool.parameters))]);
  return { result, liveOutput };
}

// The assistant's tools, one entry each: its name, its line in the system
// prompt, its parameters, what it does through the agent, and the agent card's
// skill that stands for it. Adding a tool is adding an entry.
import { AgentError, browseFolder, fetchHome, readFileText, streamCommand, writeFile } from './agent-api.js';
import { listingPath, pathUnderRoot } from './paths.js';
import { toolArguments } from './tool-call.js';

function formatDirListing(entries) {
  const labels = (entries || []).map((entry) => (entry.is_dir ? '[DIR] ' : '[FILE] ') + entry.name);
  return JSON.stringify(labels, null, 2);
}

// What the model is told when the user declines a call.
export const DECLINED_COMMAND = 'The user declined to run this command. It was not run.';
export const DECLINED_WRITE = 'The user declined this write. The file was not changed.';
export const DECLINED_READ = 'The user declined this read outside the project folder. The file was not read.';
export const DECLINED_LISTING = 'The user declined this listing outside the project folder. The folder was not listed.';

// The project root and the agent's separator, as the agent reports them now.
export async function projectRoot() {
  const { current, separator } = await fetchHome();
  return { root: current, separator: separator || '/' };
}

// What a tool call came to: `text`, what the model is told; `ok`, whether the
// tool did what it was asked; `wrote`, the path of the file it wrote, if any.
// Callers decide by these, never by the text.
const done = (text, more = {}) => ({ text, ok: true, ...more });
const failed = (text) => ({ text, ok: false });

// The agent's refusal becomes the tool's own failure text, and its own words go
// to onFailure for the user; anything else (no reply at all) is left to the
// executor's general failure line.
async function unlessRefused(action, refusedText, onFailure) {
  try {
    return await action();
  } catch (error) {
    if (!(error instanceof AgentError)) throw error;
    if (onFailure) onFailure(error.message);
    return failed(refusedText);
  }
}

export const TOOLS = [
  {
    name: 'list_dir',
    cardSkill: 'list_dir',
    description: 'List files in directory.',
    parameters: [{ name: 'path', type: 'string', hint: 'e.g. . or src/', fallback: '.' }],
    // Relative paths mean the project root, as for every other tool.
    reaches: ({ path }, { root, separator }) => listingPath(root, path, separator),
    declined: DECLINED_LISTING,
    async execute({ path }) {
      const { root, separator } = await projectRoot();
      return done(formatDirListing((await browseFolder(listingPath(root, path, separator))).entries));
    },
  },
  {
    name: 'read_file',
    cardSkill: 'fs_read',
    description: 'Read file contents.',
    parameters: [{ name: 'path', type: 'string' }],
    reaches: ({ path }, { root, separator }) => pathUnderRoot(root, path, separator),
    declined: DECLINED_READ,
    execute: ({ path }, { onFailure } = {}) => unlessRefused(async () => done(await readFileText(path)), 'Error reading file', onFailure),
  },
  {
    name: 'write_file',
    cardSkill: 'fs_write',
    description: 'Overwrite file with new content.',
    parameters: [{ name: 'path', type: 'string' }, { name: 'content', type: 'string', verbatim: true }],
    note: 'USE CDATA for content: <content><![CDATA[ code here ]]></content>',
    asksFirst: true,
    declined: DECLINED_WRITE,
    reaches: ({ path }, { root, separator }) => pathUnderRoot(root, path, separator),
    execute: ({ path, content }, { beforeWrite, afterWrite, onFailure } = {}) => unlessRefused(async () => {
      if (beforeWrite) await beforeWrite(path);
      await writeFile(path, content);
      if (afterWrite) afterWrite(path, content);
      return done('File written successfully.', { wrote: path });
    }, 'Error writing file.', onFailure),
  },
  {
    name: 'run_command',
    cardSkill: 'exec_cmd',
    description: 'Run terminal command.',
    parameters: [{ name: 'command', type: 'string' }],
    asksFirst: true,
    declined: DECLINED_COMMAND,
    runsCommand: true,
    // The output goes to onOutput as it comes; the result is the whole of it,
    // with its failure appended as the command route gives it.
    async execute({ command }, { timeLimitS = 0, signal, onOutput, onExit } = {}) {
      const { output, exit } = await streamCommand(command, { timeoutS: timeLimitS, signal, onOutput });
      if (onExit) onExit(exit);
      return { text: (exit ? output + '\nError: ' + exit : output) || 'No output', ok: !exit };
    },
  },
];

// "1. list_dir - List files in directory. Parameters: <path> (string, e.g. . or src/)"
export function toolPromptLine(tool, index) {
  const parameters = tool.parameters
    .map((parameter) => '<' + parameter.name + '> (' + parameter.type + (parameter.hint ? ', ' + parameter.hint : '') + ')')
    .join(', ');
  const line = (index + 1) + '. ' + tool.name + ' - ' + tool.description + ' Parameters: ' + parameters;
  return tool.note ? line + '. ' + tool.note : line;
}

export const findTool = (name) => TOOLS.find((candidate) => candidate.name === name);

// Every call comes to an outcome ({ text, ok, wrote }, see done above) whose
// text the loop hands back to the model. context carries the run's controls (see
// run_command and write_file), and onFailure, which hears the words of every
// failure for the user.
export async function executeTool(name, body, context = {}) {
  const tool = findTool(name);
  if (!tool) {
    if (context.onFailure) context.onFailure('Unknown tool ' + name);
    return failed('Error: Unknown tool ' + name);
  }
  try {
    return await tool.execute(toolArguments(body, tool.parameters), context);
  } catch (error) {
    const message = error && error.message ? error.message : String(error);
    if (context.onFailure) context.onFailure(message);
    return failed('Tool execution failed: ' + message);
  }
}

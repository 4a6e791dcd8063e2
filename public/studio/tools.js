// The assistant's tools, one entry each: its name, its line in the system
// prompt, its parameters, what it does through the agent, and the agent card's
// skill that stands for it. Adding a tool is adding an entry.
import { AgentError, browseFolder, fetchHome, readFileText, searchProjectText, streamCommand, writeFile } from './agent-api.js';
import { currentContents } from './checkpoints.js';
import { listingPath, pathUnderRoot } from './paths.js';
import { replaceOnce } from './text-edit.js';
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
export const DECLINED_EDIT = 'The user declined this edit. The file was not changed.';
export const DECLINED_SEARCH = 'The user declined this search outside the project folder. Nothing was searched.';

export const WRITE_DONE = 'File written successfully.';
export const EDIT_DONE = 'File edited successfully.';

const plural = (count, one, many) => count + ' ' + (count === 1 ? one : many);
const lineCount = (text) => (text === '' ? 0 : text.split('\n').length - (text.endsWith('\n') ? 1 : 0));

// The edited text of the file, or { error } saying why there is none; the file
// is read as UTF-8 strictly, so that a file in another encoding is never
// written back damaged.
export async function editedFile({ path, old_text: oldText, new_text: newText }) {
  const current = await currentContents(path);
  if (!current.exists) return { error: 'no file ' + path + ' in the project; use write_file to create it' };
  if (!current.readable) return { error: path + ' is not UTF-8 text (' + current.reason + '); it was not changed' };
  return { before: current.text, ...replaceOnce(current.text, oldText, newText, path) };
}

// Each hit as "path:line: text", in the route's order, then what was left out.
function formatMatches(query, { matches, truncated, filesSearched }) {
  const hits = (matches || []).map((match) => match.path + ':' + match.line + ': ' + match.text);
  if (hits.length === 0) return 'No matches for ' + JSON.stringify(query) + ' (' + plural(filesSearched || 0, 'file', 'files') + ' searched).';
  const tail = truncated ? '\n(only the first ' + hits.length + ' matches are shown; search a narrower path or text)' : '';
  return hits.join('\n') + tail;
}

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
    outsideKind: 'listing',
    summary(result) {
      try {
        return '📂 ' + plural(JSON.parse(result).length, 'entrada', 'entradas');
      } catch {
        return '';
      }
    },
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
    summary: (result) => '📄 ' + plural(lineCount(result), 'línea leída', 'líneas leídas'),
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
    proposedText: async ({ content }) => ({ text: content }),
    reaches: ({ path }, { root, separator }) => pathUnderRoot(root, path, separator),
    summary: (result) => '✏️ ' + result,
    execute: ({ path, content }, { beforeWrite, afterWrite, onFailure, stepMark } = {}) => unlessRefused(async () => {
      if (beforeWrite) await beforeWrite(path);
      await writeFile(path, content, stepMark);
      if (afterWrite) afterWrite(path, content);
      return done(WRITE_DONE, { wrote: path });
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
    summary: (result, { exit }) => {
      if (exit === null || exit === undefined) return '';
      return exit ? '❌ Terminó con ' + exit : '✅ Terminó sin error';
    },
    // The output goes to onOutput as it comes; the result is the whole of it,
    // with its failure appended as the command route gives it.
    async execute({ command }, { timeLimitS = 0, signal, onOutput, onExit, stepMark } = {}) {
      const { output, exit } = await streamCommand(command, { timeoutS: timeLimitS, signal, onOutput, stepMark });
      if (onExit) onExit(exit);
      return { text: (exit ? output + '\nError: ' + exit : output) || 'No output', ok: !exit };
    },
  },
  // The two below are named only in the prompt that goes to the user's own bridge
  // (see buildSystemPrompt); the production orchestrator's prompt keeps its fixed text.
  {
    name: 'edit_file',
    cardSkill: 'fs_write',
    listedInPrompt: false,
    description: 'Replace one exact, unique piece of a file.',
    note: 'old_text must occur exactly once in the file; USE CDATA for old_text and new_text',
    parameters: [
      { name: 'path', type: 'string' },
      { name: 'old_text', type: 'string', verbatim: true },
      { name: 'new_text', type: 'string', verbatim: true },
    ],
    asksFirst: true,
    declined: DECLINED_EDIT,
    proposedText: editedFile,
    reaches: ({ path }, { root, separator }) => pathUnderRoot(root, path, separator),
    summary: (result) => '✏️ ' + result,
    // Read and written through the file routes, so undo and the open tabs follow it as any write.
    execute: (args, { beforeWrite, afterWrite, onFailure, stepMark } = {}) => unlessRefused(async () => {
      const edit = await editedFile(args);
      if (edit.error) {
        if (onFailure) onFailure(edit.error);
        return failed('Error editing file: ' + edit.error);
      }
      if (beforeWrite) await beforeWrite(args.path);
      await writeFile(args.path, edit.text, stepMark);
      if (afterWrite) afterWrite(args.path, edit.text);
      return done(EDIT_DONE, { wrote: args.path });
    }, 'Error editing file.', onFailure),
  },
  {
    name: 'search_files',
    cardSkill: 'fs_read',
    listedInPrompt: false,
    description: 'Find text in the project\'s files.',
    parameters: [{ name: 'query', type: 'string' }, { name: 'path', type: 'string', hint: 'optional folder', optional: true }],
    declined: DECLINED_SEARCH,
    outsideKind: 'listing',
    reaches: ({ path }, { root, separator }) => pathUnderRoot(root, path || '.', separator),
    summary: (result) => (/^No matches/.test(result)
      ? ''
      : '🔎 ' + plural(result.split('\n').filter((line) => /^[^\n]*:\d+: /.test(line)).length, 'coincidencia', 'coincidencias')),
    execute: ({ query, path }, { onFailure } = {}) => unlessRefused(
      async () => done(formatMatches(query, await searchProjectText(query, path))), 'Error searching files.', onFailure),
  },
];

// The tools the system prompt names, in its order.
export const PROMPT_TOOLS = TOOLS.filter((tool) => tool.listedInPrompt !== false);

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

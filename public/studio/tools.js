// The assistant's tools, one entry each: its name, its line in the system
// prompt, its parameters, what it does through the agent, and the agent card's
// skill that stands for it. Adding a tool is adding an entry.
import { AgentError, browseFolder, readFileText, runCommand, writeFile } from './agent-api.js';
import { toolArguments } from './tool-call.js';

function formatDirListing(entries) {
  const labels = (entries || []).map((entry) => (entry.is_dir ? '[DIR] ' : '[FILE] ') + entry.name);
  return JSON.stringify(labels, null, 2);
}

// The agent's refusal becomes the tool's own failure text; anything else (no
// reply at all) is left to the executor's general failure line.
async function unlessRefused(action, refusedText) {
  try {
    return await action();
  } catch (error) {
    if (error instanceof AgentError) return refusedText;
    throw error;
  }
}

export const TOOLS = [
  {
    name: 'list_dir',
    cardSkill: 'list_dir',
    description: 'List files in directory.',
    parameters: [{ name: 'path', type: 'string', hint: 'e.g. . or src/', fallback: '.' }],
    async execute({ path }) {
      return formatDirListing((await browseFolder(path)).entries);
    },
  },
  {
    name: 'read_file',
    cardSkill: 'fs_read',
    description: 'Read file contents.',
    parameters: [{ name: 'path', type: 'string' }],
    execute: ({ path }) => unlessRefused(() => readFileText(path), 'Error reading file'),
  },
  {
    name: 'write_file',
    cardSkill: 'fs_write',
    description: 'Overwrite file with new content.',
    parameters: [{ name: 'path', type: 'string' }, { name: 'content', type: 'string', verbatim: true }],
    note: 'USE CDATA for content: <content><![CDATA[ code here ]]></content>',
    execute: ({ path, content }) => unlessRefused(async () => {
      await writeFile(path, content);
      return 'File written successfully.';
    }, 'Error writing file.'),
  },
  {
    name: 'run_command',
    cardSkill: 'exec_cmd',
    description: 'Run terminal command.',
    parameters: [{ name: 'command', type: 'string' }],
    async execute({ command }) {
      return (await runCommand(command)).output || 'No output';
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

// Every outcome is a result text: the loop always gets something to hand back.
export async function executeTool(name, body) {
  const tool = TOOLS.find((candidate) => candidate.name === name);
  if (!tool) return 'Error: Unknown tool ' + name;
  try {
    return await tool.execute(toolArguments(body, tool.parameters));
  } catch (error) {
    return 'Tool execution failed: ' + (error && error.message ? error.message : String(error));
  }
}

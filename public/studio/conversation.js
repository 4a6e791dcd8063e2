// The conversation as the user's own bridge takes it beside the text prompt: the
// prompt's head as the system message, then each entry of the history with its
// role (a tool call with its arguments as the studio's reader reads them, its
// result as a tool message), and the assistant's tools as function tools. And the
// other way: a native call of the model's, written in the studio's tool-call form,
// so that the loop runs it as it runs any call.
import { TOOLS, findTool } from './tools.js';
import { cdataText, toolArguments, toolCallBody, toolCallName, toolCallStart } from './tool-call.js';

const TOOL_RESULT_OPEN = 'System: <tool_result>\n';
const TOOL_RESULT_CLOSE = '\n</tool_result>';

function assistantMessage(content, answered) {
  const message = { role: 'assistant', content };
  const body = toolCallBody(content);
  const tool = body === null ? null : findTool(toolCallName(body));
  // Only a known tool's call with its result after it goes as a call: the bridge
  // takes nothing else for one.
  if (tool && answered) {
    message.tool_call = {
      name: tool.name,
      arguments: toolArguments(body, tool.parameters),
      text: content.slice(0, toolCallStart(content)).trim(),
    };
  }
  return message;
}

function entryMessage(entry, next) {
  if (entry.startsWith(TOOL_RESULT_OPEN) && entry.endsWith(TOOL_RESULT_CLOSE)) {
    return { role: 'tool', content: entry.slice(TOOL_RESULT_OPEN.length, entry.length - TOOL_RESULT_CLOSE.length) };
  }
  if (entry.startsWith('Assistant: ')) {
    const answered = typeof next === 'string' && next.startsWith(TOOL_RESULT_OPEN);
    return assistantMessage(entry.slice('Assistant: '.length), answered);
  }
  if (entry.startsWith('User: ')) return { role: 'user', content: entry.slice('User: '.length) };
  // The loop's own notes (a stop) are the user's side of the conversation.
  return { role: 'user', content: entry };
}

// head: the prompt's text before the conversation; entries: the history as it went
// into the prompt (shortened to fit). Two user messages in a row are joined, as
// chat templates that want turns to alternate need.
export function conversationMessages(head, entries) {
  const messages = [{ role: 'system', content: head }];
  entries.forEach((entry, index) => {
    const message = entryMessage(entry, entries[index + 1]);
    const last = messages[messages.length - 1];
    if (message.role === 'user' && last.role === 'user') last.content += '\n\n' + message.content;
    else messages.push(message);
  });
  return messages;
}

// The assistant's tools as OpenAI-style function tools.
export function functionTools(tools = TOOLS) {
  return tools.map((tool) => ({
    type: 'function',
    function: {
      name: tool.name,
      description: tool.description,
      parameters: {
        type: 'object',
        properties: Object.fromEntries(tool.parameters.map((parameter) => [parameter.name, {
          type: 'string', ...(parameter.hint ? { description: parameter.hint } : {}),
        }])),
        required: tool.parameters.filter((parameter) => parameter.fallback === undefined && !parameter.optional)
          .map((parameter) => parameter.name),
      },
    },
  }));
}

const argumentText = (value) => (typeof value === 'string' ? value : JSON.stringify(value ?? ''));

// A native call { name, arguments } as the reply text of the studio's protocol;
// `text`, the words the model wrote beside it, comes first, a paragraph of its own
// (a call inside a paragraph is not one the reader takes).
export function nativeCallText({ name, arguments: args }, text = '') {
  const tool = findTool(name);
  const values = args && typeof args === 'object' ? args : {};
  const names = tool ? tool.parameters.map((parameter) => parameter.name) : Object.keys(values);
  const lines = names.filter((key) => key in values).map((key) => {
    const verbatim = tool && tool.parameters.find((parameter) => parameter.name === key).verbatim;
    const value = argumentText(values[key]);
    // A value the plain element could not hold whole goes in CDATA too.
    const inner = verbatim || value.includes('<') ? cdataText(value) : value;
    return '<' + key + '>' + inner + '</' + key + '>';
  });
  const call = '<tool_call>\n<name>' + name + '</name>\n<parameters>\n' + lines.join('\n') + (lines.length ? '\n' : '') + '</parameters>\n</tool_call>';
  return text.trim() ? text.trim() + '\n\n' + call : call;
}

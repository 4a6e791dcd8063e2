// The assistant's prompt: the system prompt with its tool protocol, then (to the
// user's own bridge) the project's rules, then the project context, the open file
// and the whole conversation, whose user turns carry their mentions.
import { PROMPT_TOOLS, TOOLS, toolPromptLine } from './tools.js';

const PROMPT_CONTEXT_CHARS = 3000;
const PROMPT_FILE_CHARS = 5000;

// The model is named only here, in the first line. allTools: the prompt goes to
// the user's own bridge, whose model is told of every tool; the production
// orchestrator gets the prompt's fixed text, with the four tools it has always named.
export function buildSystemPrompt(model, { currentFilePath, projectContext, allTools = false }) {
  return [
    '[QUORVEN Vantrel] Model: ' + model,
    'You are QUORVEN, the official AI for TALVOR Cloud. You are an expert software engineer and autonomous agent.',
    'IMPORTANT PERSONALITY: You must be extremely respectful, professional, and address the user as "Jefe" (Boss).',
    '',
    'You have access to local file system and terminal tools. To interact, use this XML format:',
    '<tool_call>',
    '<name>tool_name</name>',
    '<parameters>',
    '<param1>value</param1>',
    '</parameters>',
    '</tool_call>',
    '',
    'Available Tools:',
    ...(allTools ? TOOLS : PROMPT_TOOLS).map(toolPromptLine),
    '',
    'Always wait for <tool_result> before proceeding. You can only use ONE tool at a time.',
    'When you are done using tools and want to speak to the user, type normally without tool XML. If you output XML, DO NOT output conversational text.',
    '',
    'Current Directory context provided.',
    'Current open file: ' + (currentFilePath || 'None'),
    'Project Context summary: ' + (projectContext ? 'Available' : 'None'),
  ].map((line) => line + '\n').join('');
}

// The system prompt, the project context and the open file: what comes before the
// conversation. Pieces are cut in UTF-16 units, as the page has always cut them.
// rules: the project's rules piece (the user's own bridge only), right after the
// system prompt; absent, the head is as it always was. The user's own bridge gets
// the code map (already cut to its budget by the agent) in place of the first
// files' excerpts.
export function buildPromptHead(model, { currentFilePath, projectContext, codeMap = '', fileText, allTools = false, rules = '' }) {
  const mapped = allTools && codeMap;
  const projectPiece = mapped
    ? '\n--- START PROJECT MAP ---\n' + codeMap + '\n--- END ---\n'
    : projectContext
      ? '\n--- START PROJECT CONTEXT ---\n' + projectContext.slice(0, PROMPT_CONTEXT_CHARS) + '\n--- END ---\n'
      : '';
  const filePiece = fileText
    ? '\n--- START CURRENT FILE ---\n' + fileText.slice(0, PROMPT_FILE_CHARS) + '\n--- END ---\n'
    : '';
  const system = buildSystemPrompt(model, { currentFilePath, projectContext: mapped ? codeMap : projectContext, allTools });
  return [system, ...(rules ? [rules] : []), projectPiece, filePiece].join('\n');
}

export function buildFullPrompt(model, { conversationHistory, ...pieces }) {
  return buildPromptHead(model, pieces) + '\n\n--- CONVERSATION HISTORY ---\n' + conversationHistory.join('\n\n');
}

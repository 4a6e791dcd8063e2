// The agent loop: up to ten steps of asking the model, running the tool it
// calls and handing the result back, until it answers in plain text.
import { appendMsg, postChatMessage, setApplyEnabled } from './chat-view.js';
import { markdownText } from './markdown-text.js';
import { requestOrchestratorReply } from './orchestrator.js';
import { buildFullPrompt } from './prompt.js';
import { scriptedPathHolds, scriptedReply } from './scripted-demo.js';
import { state } from './state.js';
import { firstFencedCode, textBetween, toolCallBody, toolCallName } from './tool-call.js';
import { executeTool } from './tools.js';

const AGENT_LOOP_STEPS = 10;

function showThinking(step) {
  return postChatMessage(
    'system',
    '<span id="loading-' + Date.now() + '">🤖 QUORVEN pensando... (Paso ' + step + ')</span>');
}

function currentPrompt(model) {
  return buildFullPrompt(model, {
    currentFilePath: state.currentFilePath,
    projectContext: state.projectContext,
    fileText: state.editor ? state.editor.getValue() || '' : '',
    conversationHistory: state.conversationHistory,
  });
}

async function obtainReply(prompt, step) {
  if (scriptedPathHolds(state.conversationHistory, window.talvorToken)) return scriptedReply(step);
  return requestOrchestratorReply(prompt);
}

export async function runAgentLoop(model) {
  for (let step = 1; step <= AGENT_LOOP_STEPS; step++) {
    const prompt = currentPrompt(model);
    const thinking = showThinking(step);
    let reply;
    try {
      reply = await obtainReply(prompt, step);
    } catch (error) {
      thinking.remove();
      // The message may carry an outside service's own words: shown as text.
      const message = error && error.message ? error.message : String(error);
      appendMsg('system', '❌ Error de red o API: ' + markdownText(message));
      return;
    }
    thinking.remove();
    state.conversationHistory.push('Assistant: ' + reply);

    const thought = textBetween(reply, '<thought>', '</thought>');
    if (thought !== null) appendMsg('system', '💭 **Analizando:** <em>' + thought.trim() + '</em>');

    const callBody = toolCallBody(reply);
    const name = callBody === null ? '' : toolCallName(callBody);
    if (name) {
      appendMsg('system', '🛠️ Ejecutando herramienta: **' + name + '**...');
      const result = await executeTool(name, callBody);
      state.conversationHistory.push('System: <tool_result>\n' + result + '\n</tool_result>');
      continue;
    }

    appendMsg('assistant', reply);
    const code = firstFencedCode(reply);
    if (code !== null) {
      state.lastSuggestedCode = code;
      setApplyEnabled(true);
    }
    return;
  }
}

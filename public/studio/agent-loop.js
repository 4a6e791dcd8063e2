// The agent loop: up to ten steps of asking the model, running the tool it
// calls and handing the result back, until it answers in plain text or the
// user stops it.
import { AgentUnreachable } from './agent-api.js';
import { appendMsg, markStopped, noteUnder, postChatMessage, setApplyEnabled } from './chat-view.js';
import { openCheckpoint } from './checkpoints.js';
import { openLiveAnswer, textBeforeToolCall } from './live-answer.js';
import { markdownText } from './markdown-text.js';
import { refreshCodeMap } from './code-map.js';
import { chosenModel } from './model-choice.js';
import { countTokensAtBridge, requestOrchestratorReply, startRunProof } from './orchestrator.js';
import { nativeCallText } from './conversation.js';
import { countConversationTokens, countsSettled, learnFromAnswer } from './model-room.js';
import { currentConversation, currentPrompt, newRunForCuts } from './prompt-fitting.js';
import { withinTime } from './mention-sources.js';
import { refreshProjectRules, takeRulesAhead } from './project-rules.js';
import { beginRun, endRun, RunStopped, unlessStopped } from './run-control.js';
import { scriptedPathHolds, scriptedReply } from './scripted-demo.js';
import { serverModelOf } from './server-models.js';
import { state } from './state.js';
import { firstFencedCode, textBetween, toolArguments, toolCallBody, toolCallName } from './tool-call.js';
import { DECLINED_COMMAND, findTool } from './tools.js';
import { noteUsage } from './token-meter.js';
import { showToolResult } from './tool-result-view.js';
import { runToolStep } from './tool-step.js';

const AGENT_LOOP_STEPS = 10;
const RULES_READ_LIMIT_MS = 5000;
const CODE_MAP_LIMIT_MS = 5000;
const FIRST_ENTRY = 'claude';

// The history says where the user stopped, so the next prompt does not read
// as if the run had ended on its own.
const STOPPED_WAITING = 'System: The user stopped this run before the reply above was answered.';
const STOPPED_WRITING = 'System: The user stopped the reply above before it was finished.';
const STOPPED_IN_TOOL = 'The user stopped this tool before it finished.';

// The indicator stays exactly as it always was; the seconds it has waited so far
// go on a line of their own right under it, taken away with it.
function showThinking(step) {
  const message = postChatMessage(
    'system',
    '<span id="loading-' + Date.now() + '">🤖 QUORVEN pensando... (Paso ' + step + ')</span>');
  const started = Date.now();
  const elapsed = noteUnder(message, 'thinking-elapsed', '');
  // Read out once as the step starts, not every second.
  elapsed.setAttribute('aria-hidden', 'true');
  const tick = () => {
    elapsed.textContent = '⏱️ ' + Math.floor((Date.now() - started) / 1000) + ' s · paso ' + step + ' de ' + AGENT_LOOP_STEPS;
  };
  tick();
  const timer = setInterval(tick, 1000);
  return {
    remove() {
      clearInterval(timer);
      elapsed.remove();
      message.remove();
    },
  };
}

// { text, model, usage, toolCalls, … } (see requestOrchestratorReply): model is
// empty when no one names it (the scripted path).
async function obtainReply(prompt, step, run, live, modelKey) {
  if (scriptedPathHolds(state.conversationHistory, window.talvorToken)) return { text: await scriptedReply(step), model: '', toolCalls: [] };
  return requestOrchestratorReply(prompt, { signal: run.signal, model: serverModelOf(modelKey) || chosenModel(modelKey), onText: live.show });
}

// The answer's line: who wrote it, how the tools went, its tokens and its time.
function answerLine(reply, startedAt) {
  const parts = ['🧠 ' + reply.model];
  if (reply.tools) parts.push(reply.tools === 'native' ? 'herramientas nativas' : 'herramientas en texto');
  if (reply.usage && reply.usage.prompt !== null && reply.usage.answer !== null) {
    parts.push(reply.usage.prompt + ' + ' + reply.usage.answer + ' tokens');
  }
  parts.push(((Date.now() - startedAt) / 1000).toFixed(1).replace('.', ',') + ' s');
  return parts.join(' · ');
}

// What the model had written when the user stopped it stays, as an answer marked
// unfinished (the mark is inside the message, so a kept chat keeps it too), and
// the history holds it as written so far.
function keepStoppedAnswer(written) {
  const text = textBeforeToolCall(written).trim();
  if (!text) return false;
  const answer = postChatMessage('assistant', text);
  markStopped(answer);
  state.conversationHistory.push('Assistant: ' + text, STOPPED_WRITING);
  return true;
}

function reportStop(historyEntry, written = '') {
  if (!keepStoppedAnswer(written)) state.conversationHistory.push(historyEntry);
  appendMsg('system', '⏹️ Detenido por el usuario');
}

// A command that ran (not one the user declined) is what @terminal names.
function noteCommandOutput(name, callBody, result) {
  if (name !== 'run_command' || result === DECLINED_COMMAND) return;
  const { command } = toolArguments(callBody, findTool(name).parameters);
  if (command) state.lastCommandOutput = { command, output: result };
}

async function runSteps(model, run, checkpoint) {
  // Native calls of one reply still to run, each as a step of its own, in order.
  let queued = [];
  for (let step = 1; step <= AGENT_LOOP_STEPS; step++) {
    if (run.stopped) return reportStop(STOPPED_WAITING);
    let reply;
    let facts = null;
    const startedAt = Date.now();
    if (queued.length) {
      reply = queued.shift();
    } else {
      // Built once the target is known: the user's own bridge is told of every tool
      // and gets the conversation beside the text.
      // A model of the user's server means nothing to production: its first entry's key goes there.
      // The code map is asked for while the target is chosen; only the bridge waits for it.
      // An agent that does not answer in time leaves the step without a map rather than holding it.
      const mapReady = withinTime(refreshCodeMap(), CODE_MAP_LIMIT_MS, '').catch(() => {});
      const prompt = (target) => (target && target.ticket
        ? mapReady.then(() => currentConversation(model))
        : currentPrompt(serverModelOf(model) ? FIRST_ENTRY : model));
      const thinking = showThinking(step);
      await countsSettled();
      // The rules as they are on disk now: an edit counts from this step on (the first
      // step's were read as its message was written, when they were).
      // An agent that does not answer leaves the rules as last read rather than holding the step.
      const rulesRead = (step === 1 && takeRulesAhead()) || refreshProjectRules();
      await withinTime(rulesRead, RULES_READ_LIMIT_MS, '').catch(() => {});
      // The text shows as it comes; a tool call runs only once its reply is complete.
      const live = openLiveAnswer();
      try {
        facts = await unlessStopped(run, obtainReply(prompt, step, run, live, model));
      } catch (error) {
        live.remove();
        thinking.remove();
        if (error instanceof RunStopped) return reportStop(STOPPED_WAITING, live.text());
        if (error instanceof AgentUnreachable) {
          appendMsg('system', '🔌 El agente no responde, así que no se envió nada al modelo. Inícialo con `./run.sh`; el studio se reconecta solo.');
          return;
        }
        // The message may carry an outside service's own words: shown as text.
        const message = error && error.message ? error.message : String(error);
        appendMsg('system', '❌ Error de red o API: ' + markdownText(message));
        return;
      }
      live.remove();
      thinking.remove();
      noteUsage(facts);
      learnFromAnswer(facts);
      // The user's bridge had the conversation: its texts are counted while the step goes on.
      if (facts.tools) countConversationTokens(countTokensAtBridge);
      if (facts.note) appendMsg('system', '⚠️ ' + markdownText(facts.note));
      reply = facts.text;
      if (facts.toolCalls && facts.toolCalls.length) {
        // Written in the studio's own form, so that each runs as any call does.
        const calls = facts.toolCalls.map((call, index) => nativeCallText(call, index === 0 ? facts.text : ''));
        reply = calls[0];
        queued = calls.slice(1);
      }
    }
    state.conversationHistory.push('Assistant: ' + reply);

    const thought = textBetween(reply, '<thought>', '</thought>');
    const showThought = () => {
      if (thought !== null) appendMsg('system', '💭 **Analizando:** <em>' + thought.trim() + '</em>');
    };

    const callBody = toolCallBody(reply);
    const name = callBody === null ? '' : toolCallName(callBody);
    if (name) {
      // The action first: the model's thought beside it may say another one.
      const toolLine = postChatMessage('system', '🛠️ Ejecutando herramienta: **' + markdownText(name) + '**...');
      showThought();
      let result;
      try {
        let summary;
        ({ result, summary } = await runToolStep(name, callBody, run, checkpoint));
        showToolResult(toolLine, summary, result);
      } catch (error) {
        if (!(error instanceof RunStopped)) throw error;
        const partial = error.partialOutput ? error.partialOutput.replace(/\n?$/, '\n') : '';
        return reportStop('System: <tool_result>\n' + partial + STOPPED_IN_TOOL + '\n</tool_result>');
      }
      state.conversationHistory.push('System: <tool_result>\n' + result + '\n</tool_result>');
      noteCommandOutput(name, callBody, result);
      continue;
    }

    showThought();
    const answer = postChatMessage('assistant', reply);
    if (facts && facts.model) noteUnder(answer, 'answer-model', answerLine(facts, startedAt));
    const code = firstFencedCode(reply);
    if (code !== null) {
      state.lastSuggestedCode = code;
      setApplyEnabled(true);
    }
    return;
  }
  // Every step ran a tool: the run ends here, and the user is told so.
  appendMsg('system', '⏹️ Límite de ' + AGENT_LOOP_STEPS + ' pasos alcanzado');
}

export async function runAgentLoop(model) {
  // Each run proves the bridge once: as its message was written, else at its first step.
  startRunProof();
  newRunForCuts();
  const run = beginRun();
  const checkpoint = openCheckpoint('run');
  try {
    await runSteps(model, run, checkpoint);
  } finally {
    checkpoint.close();
    endRun(run);
  }
}

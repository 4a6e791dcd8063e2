// Shared pieces of the assistant's browser tests: one studio per test file whose
// page is reloaded between tests (the conversation lives only in the page), the
// two orchestrator stand-ins, and small readers of the chat panel.
import { after, before } from 'node:test';
import { click, openStudio, reachStudioModules } from './harness.mjs';
import { startOrchestrator } from './orchestrator-stand-in.mjs';

export const LOCAL_PORT = 3001;
export const PRODUCTION_PORT = 3002;

// The studio with its production orchestrator address pointed at a stand-in.
export async function openAssistantStudio(options = {}) {
  const production = await startOrchestrator({ port: PRODUCTION_PORT });
  let studio;
  try {
    studio = await openStudio({
      ...options,
      settings: { orchestratorUrl: production.url + '/', ...options.settings },
    });
  } catch (error) {
    await production.close();
    throw error;
  }
  return {
    ...studio,
    production,
    async close() {
      await studio.close();
      await production.close();
    },
  };
}

// One studio for a whole test file: the object returned is filled in before the file's
// first test (page, stand-ins, close) and closed after its last.
export function studioForFile(options = {}) {
  const studio = {};
  before(async () => {
    Object.assign(studio, await openAssistantStudio(options));
  });
  after(async () => {
    await studio.close?.();
  });
  return studio;
}

// A fresh conversation: reload (the sign-in is restored), and wait for the
// identity token so that runs go to the orchestrator, not the scripted path.
// project: reopen this folder (the agent's root) as a reload of its tab does.
export async function freshPage(studio, { token = true, project = null } = {}) {
  const { page } = studio;
  // A reload reopens the project this tab had open, with its conversation: a fresh
  // page starts without one.
  await page.evaluate((folder) => {
    if (folder) sessionStorage.setItem('vantrel.openProject', folder);
    else sessionStorage.removeItem('vantrel.openProject');
  }, project);
  await page.reload();
  await studio.signIn(page);
  await reachStudioModules(page);
  if (token) {
    await page.waitForFunction(() => Boolean(window.talvorToken), null, { timeout: 30000 });
  } else {
    await dropToken(page);
  }
  studio.production.reset();
  return page;
}

// The token arrives a little after the reveal; wait for it so that it cannot
// come back after it has been removed.
export async function dropToken(page) {
  await page.waitForFunction(() => Boolean(window.talvorToken), null, { timeout: 30000 });
  await page.evaluate(() => { delete window.talvorToken; });
}

export async function setProjectRoot(page, path) {
  const status = await page.evaluate(async (folder) => {
    const reply = await fetch('/api/fs/chdir', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: folder }),
    });
    return reply.status;
  }, path);
  if (status !== 200) throw new Error('chdir answered ' + status);
}

// The project open now lets the assistant act without asking (commands and
// writes inside it, by default): for tests about something other than asking.
export async function letAssistantGoAhead(page, kinds = ['commands', 'writesInside']) {
  await page.evaluate(async (chosen) => {
    const { current } = await (await fetch('/api/fs/home', { signal: AbortSignal.timeout(10000) })).json();
    localStorage.setItem('vantrel.approvals:' + current, JSON.stringify(Object.fromEntries(chosen.map((kind) => [kind, 'go']))));
  }, kinds);
}

// Types the text and clicks Send; resolves once the run that it started ended.
export async function sendAndWait(page, text, { timeout = 60000 } = {}) {
  await page.fill('#chat-input', text);
  await click(page.locator('#btn-send'));
  await waitForRunEnd(page, timeout);
}

export async function waitForRunEnd(page, timeout = 60000) {
  await page.waitForFunction(() => !studioModules.chatPanel.agentRunActive, null, { timeout });
}

// Every message of the panel after the welcome message: { role, text, html }.
export async function chatMessages(page) {
  return page.evaluate(() => [...document.querySelectorAll('#chat-messages .msg')].slice(1).map((element) => ({
    role: [...element.classList].find((name) => name !== 'msg'),
    text: element.textContent.trim(),
    html: element.innerHTML,
  })));
}

export async function history(page) {
  return page.evaluate(() => [...conversationHistory]);
}

// Records every thinking indicator the panel shows, even those that only
// live for one step.
export async function recordThinking(page) {
  await page.evaluate(() => {
    window.seenThinking = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          const span = node.querySelector && node.querySelector('span[id^="loading-"]');
          if (span) window.seenThinking.push({ id: span.id, text: span.textContent, wholeMessage: node.textContent.trim() });
        }
      }
    }).observe(document.getElementById('chat-messages'), { childList: true });
  });
}

export function toolCall(name, parameters = '') {
  return `<tool_call>\n<name>${name}</name>\n<parameters>\n${parameters}\n</parameters>\n</tool_call>`;
}

// A stand-in for the user's own bridge on the local port: it proves itself with the
// studio's key file.
export function startOwnBridge(studio, options = {}) {
  return startOrchestrator({ port: LOCAL_PORT, keyFile: studio.keyFile, ...options });
}

export { startOrchestrator };

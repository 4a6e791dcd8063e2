// The project's own rules: AGENTS.md at the root and the files of .vantrel/rules/,
// read again at every step (a change on disk counts from the next step) and put
// into the prompt that goes to the user's own bridge. The chat header lists them
// with their tokens, each with a box to leave it out; what is left out is kept per
// project in the browser.
import { browseFolder, fetchHome } from './agent-api.js';
import { mentionBlock } from './mention-blocks.js';
import { MentionRefused, projectFileText } from './mention-sources.js';
import { tokensOfText } from './model-room.js';
import { listingPath } from './paths.js';

const ROOT_RULES = 'AGENTS.md';
const RULES_FOLDER = '.vantrel/rules';
const RULES_FILES_LIMIT = 20;
// All the rules files together, in characters: the head of every prompt carries them.
const RULES_TOTAL_CHARS = 24000;
const OFF_KEY = 'vantrel.rulesOff:';

// [{ path, block, tokens, on }] as last read, and the root they were read in.
let rules = [];
let rulesRoot = null;

function keptOff(root) {
  try {
    const kept = JSON.parse(localStorage.getItem(OFF_KEY + root) || '[]');
    return new Set(Array.isArray(kept) ? kept.filter((path) => typeof path === 'string') : []);
  } catch {
    return new Set();
  }
}

function keepOff(root, off) {
  try {
    if (off.size) localStorage.setItem(OFF_KEY + root, JSON.stringify([...off]));
    else localStorage.removeItem(OFF_KEY + root);
  } catch {
    // A full storage forgets the choice; the rule stays as the box shows it for this page.
  }
}

async function rulesFolderFiles(root, separator) {
  try {
    const { entries } = await browseFolder(listingPath(root, RULES_FOLDER, separator));
    return (entries || []).filter((entry) => !entry.is_dir).map((entry) => RULES_FOLDER + '/' + entry.name)
      .sort().slice(0, RULES_FILES_LIMIT);
  } catch {
    // No such folder: no rules from it.
    return [];
  }
}

async function ruleOf(path) {
  try {
    return { path, text: await projectFileText(path) };
  } catch (error) {
    // A missing AGENTS.md is the usual case; a link leading outside is left out as well.
    if (error instanceof MentionRefused) return null;
    throw error;
  }
}

// A rules file's block is made once for its text and bound, so that the prompt's head
// stays the same from step to step (a model server's prompt cache keeps it), with a
// random end tag all the same.
let blocks = new Map();

function blockOf(path, text, limit, fresh) {
  // A bound the text is within does not change its block.
  const key = path + '\u0000' + (text.length <= limit ? 'whole' : limit) + '\u0000' + text;
  const block = blocks.get(key) ?? mentionBlock('rule', path, text, { limit, note: "the project's own rules for working on it" });
  fresh.set(key, block);
  return block;
}

// The files ticked share one bound, in their order; each file's tokens are those of
// its block as it goes (a file unticked: as it would go alone).
function layOut() {
  const fresh = new Map();
  let left = RULES_TOTAL_CHARS;
  for (const rule of rules) {
    const limit = rule.on ? left : RULES_TOTAL_CHARS;
    rule.block = blockOf(rule.path, rule.text, limit, fresh);
    rule.tokens = tokensOfText(rule.block);
    if (rule.on) left = Math.max(0, left - rule.text.length);
  }
  blocks = fresh;
}

// Reads the rules afresh; returns the ones turned on.
export async function refreshProjectRules() {
  let home;
  try {
    home = await fetchHome();
  } catch {
    return activeRules();
  }
  const root = home.current;
  const separator = home.separator || '/';
  const paths = [ROOT_RULES, ...await rulesFolderFiles(root, separator)];
  const read = (await Promise.all(paths.map(ruleOf))).filter(Boolean);
  const off = keptOff(root);
  rules = read.map((rule) => ({ ...rule, on: !off.has(rule.path) }));
  rulesRoot = root;
  layOut();
  drawRules();
  return activeRules();
}

export const activeRules = () => rules.filter((rule) => rule.on);

// The rules read as the user writes a message, for its run's first step, which then
// waits for no read of its own; a read older than this is made again at the step.
const AHEAD_FRESH_MS = 60 * 1000;
let ahead = null;

// Once per message (see takeRulesAhead).
export function readRulesAhead() {
  if (ahead) return;
  ahead = { at: Date.now(), read: refreshProjectRules().catch(() => activeRules()) };
}

// The read made as the run's message was written, while fresh; else null.
export function takeRulesAhead() {
  const taken = ahead;
  ahead = null;
  return taken && Date.now() - taken.at < AHEAD_FRESH_MS ? taken.read : null;
}

// The rules' piece of the prompt, or '' when none is on.
export function rulesPiece(active = activeRules()) {
  if (!active.length) return '';
  return '\n--- START PROJECT RULES ---\n' + active.map((rule) => rule.block).join('\n\n') + '\n--- END PROJECT RULES ---\n';
}

function setRule(path, on) {
  const rule = rules.find((candidate) => candidate.path === path);
  if (!rule || rulesRoot === null) return;
  rule.on = on;
  const off = keptOff(rulesRoot);
  if (on) off.delete(path);
  else off.add(path);
  keepOff(rulesRoot, off);
  layOut();
  drawRules();
}

function drawRules() {
  const box = document.getElementById('project-rules');
  if (!box) return;
  box.hidden = rules.length === 0;
  const total = activeRules().reduce((sum, rule) => sum + rule.tokens, 0);
  box.querySelector('summary').textContent = '📜 Reglas · ≈ ' + total + ' tokens';
  const list = box.querySelector('.project-rules-list');
  list.replaceChildren(...rules.map((rule) => {
    const item = document.createElement('li');
    const label = document.createElement('label');
    const check = document.createElement('input');
    check.type = 'checkbox';
    check.checked = rule.on;
    check.addEventListener('change', () => setRule(rule.path, check.checked));
    const name = document.createElement('span');
    name.className = 'project-rule-path';
    name.textContent = rule.path;
    const size = document.createElement('span');
    size.className = 'project-rule-tokens';
    size.textContent = '≈ ' + rule.tokens + ' tokens';
    label.append(check, name, size);
    item.append(label);
    return item;
  }));
}

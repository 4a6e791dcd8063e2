// What the assistant may do without asking, per project and remembered in the
// browser: each kind of action asks or goes ahead, and commands may also be let
// through by rule (see command-rules.js). Everything asks until the user says
// otherwise; reads, listings and searches inside the project never ask.
import { fetchHome } from './agent-api.js';
import { MAX_RULES, ruleText, sameRule, validRule } from './command-rules.js';

const KEY_PREFIX = 'vantrel.approvals:';

// The kinds the user chooses for, with their words in the settings.
export const KINDS = [
  { key: 'commands', label: '💻 Ejecutar comandos' },
  { key: 'writesInside', label: '✏️ Escribir dentro del proyecto' },
  { key: 'readsOutside', label: '📄 Leer fuera del proyecto' },
];

const ASK = 'ask';
const GO = 'go';

function stored(root) {
  try {
    const value = JSON.parse(localStorage.getItem(KEY_PREFIX + root) || '{}');
    return value && typeof value === 'object' ? value : {};
  } catch {
    return {};
  }
}

// { commands, writesInside, readsOutside: 'ask' | 'go', rules: [rule] }; a
// project not known yet (no root) has the defaults.
export function projectApprovals(root) {
  const value = root ? stored(root) : {};
  const settings = { rules: Array.isArray(value.rules) ? value.rules.filter(validRule).slice(0, MAX_RULES) : [] };
  for (const { key } of KINDS) settings[key] = value[key] === GO ? GO : ASK;
  return settings;
}

function save(root, settings) {
  if (root) localStorage.setItem(KEY_PREFIX + root, JSON.stringify(settings));
}

export const goesAhead = (root, kind) => projectApprovals(root)[kind] === GO;

export function setKind(root, kind, goAhead) {
  const settings = projectApprovals(root);
  settings[kind] = goAhead ? GO : ASK;
  save(root, settings);
}

// Rules already there are not added twice; the newest come first, and the
// oldest go past the bound.
export function addRules(root, rules) {
  const settings = projectApprovals(root);
  const fresh = rules.filter((rule) => validRule(rule) && !settings.rules.some((kept) => sameRule(kept, rule)));
  settings.rules = [...fresh, ...settings.rules].slice(0, MAX_RULES);
  save(root, settings);
  if (root === shownRoot) renderSettings();
}

function removeRule(root, rule) {
  const settings = projectApprovals(root);
  settings.rules = settings.rules.filter((kept) => !sameRule(kept, rule));
  save(root, settings);
}

// The root the settings box shows, as the agent last said it.
let shownRoot = null;

// The settings box for the project open now: one choice per kind, and the
// rules with a button each to take them away.
function renderSettings() {
  const box = document.getElementById('approval-settings');
  if (!box) return;
  const root = shownRoot;
  const settings = projectApprovals(root);
  const rows = KINDS.map(({ key, label }) => {
    const row = document.createElement('label');
    row.className = 'approval-kind';
    const choice = document.createElement('select');
    choice.id = 'approval-kind-' + key;
    choice.disabled = !root;
    for (const [value, text] of [[ASK, 'Preguntar'], [GO, 'Sin preguntar']]) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      choice.append(option);
    }
    choice.value = settings[key];
    choice.addEventListener('change', () => setKind(root, key, choice.value === GO));
    row.append(label + ' ', choice);
    return row;
  });
  const rules = document.createElement('ul');
  rules.className = 'approval-rules';
  for (const rule of settings.rules) {
    const item = document.createElement('li');
    const text = document.createElement('code');
    text.textContent = ruleText(rule);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'virko-btn secondary';
    remove.textContent = '✖';
    remove.title = 'Quitar la regla';
    remove.setAttribute('aria-label', 'Quitar la regla ' + ruleText(rule));
    remove.addEventListener('click', () => {
      removeRule(root, rule);
      renderSettings();
    });
    item.append(text, ' ', remove);
    rules.append(item);
  }
  const head = document.createElement('div');
  head.textContent = settings.rules.length ? '📋 Comandos que se ejecutan sin preguntar:' : '📋 Ninguna regla de comandos todavía.';
  box.replaceChildren(...rows, head, rules);
}

// Shown for the project the agent has open when the box opens.
async function renderForAgentRoot() {
  try {
    const { current } = await fetchHome();
    shownRoot = typeof current === 'string' ? current : null;
  } catch {
    shownRoot = null;
  }
  renderSettings();
}

export function wireApprovalSettings() {
  const details = document.querySelector('.assistant-settings');
  if (details) details.addEventListener('toggle', () => { if (details.open) renderForAgentRoot(); });
  renderSettings();
}

// Rules that let a command run without asking. A rule is a program with
// arguments, matched word by word against each simple command of the line as
// its shell splits it (see command-parts.js): { words, exact }. An exact rule is
// that command and nothing more; the other kind is the program with the
// arguments shown, followed by anything. A line runs unasked only when every one
// of its commands matches a rule and none of its redirections writes outside
// the project root.
import { splitCommandLine } from './command-parts.js';
import { visibleString } from './visible-text.js';

export const MAX_RULES = 200;
const MAX_RULE_WORDS = 64;

// Programs are names of files: the Windows command interpreter finds them
// whatever their case.
const sameProgram = (a, b, shell) => (shell === 'cmd' ? a.toLowerCase() === b.toLowerCase() : a === b);

export function ruleMatches(rule, part, shell) {
  const words = part.words;
  if (rule.exact ? words.length !== rule.words.length : words.length < rule.words.length) return false;
  const compared = rule.exact ? words : words.slice(0, rule.words.length);
  if (compared.some((word) => word.dynamic)) return false;
  return compared.every((word, index) => (index === 0
    ? sameProgram(word.text, rule.words[0], shell)
    : word.text === rule.words[index]));
}

// How a rule reads on the card and in the settings: its words as one line, the
// open kind followed by "…", every character that could hide made visible.
export function ruleText(rule) {
  const shown = rule.words.map((word) => (word === '' || /[\s"'\\|&;<>()$`^%!*?[\]#~]/.test(word) ? JSON.stringify(word) : word));
  return visibleString(shown.join(' ') + (rule.exact ? '' : ' …'), { singleLine: true });
}

// The rules the card may offer for a command, narrowest first: the command
// exactly (when every word is known), then the program with its known
// arguments followed by anything, one argument fewer each time, down to the
// program alone.
export function offeredRules(part) {
  const rules = [];
  const known = [];
  for (const word of part.words) {
    if (word.dynamic) break;
    known.push(word.text);
  }
  if (known.length === part.words.length && known.length <= MAX_RULE_WORDS) rules.push({ words: known, exact: true });
  for (let count = Math.min(known.length, MAX_RULE_WORDS); count >= 1; count--) {
    rules.push({ words: known.slice(0, count), exact: false });
  }
  return rules;
}

export const sameRule = (a, b) => a.exact === b.exact && a.words.length === b.words.length && a.words.every((word, index) => word === b.words[index]);

// A stored rule, checked: anything else is dropped.
export function validRule(rule) {
  return !!rule && typeof rule === 'object' && typeof rule.exact === 'boolean' && Array.isArray(rule.words) &&
    rule.words.length >= 1 && rule.words.length <= MAX_RULE_WORDS && rule.words.every((word) => typeof word === 'string') &&
    rule.words[0] !== '';
}

// Places a redirection may name that write nothing.
const DISCARDS = { sh: (target) => target === '/dev/null', cmd: (target) => /^nul:?$/i.test(target) };

// The path the agent is asked about for a redirection's target, or null when
// the target's place cannot be known before the line runs (then it counts as
// outside): a variable, a "~", a folder changed by the line itself, a Windows
// drive's own current folder or another machine's share.
function targetPath(redirect, { shell, root, changesFolder }) {
  const target = redirect.target;
  if (redirect.dynamic || target === '') return null;
  if (shell === 'cmd') {
    if (/^[\\/]{2}/.test(target)) return null;
    if (/^[A-Za-z]:[\\/]/.test(target)) return target;
    if (/^[A-Za-z]:/.test(target) || /^[\\/]/.test(target)) return null;
    return changesFolder ? null : root.replace(/[\\/]+$/, '') + '\\' + target;
  }
  if (target.startsWith('/')) return target;
  // Joined, not cleaned: the agent then reads ".." after a link where the link leads, as the shell does.
  return changesFolder ? null : root.replace(/\/+$/, '') + '/' + target;
}

// { split, parts: [{ part, rule, writes: [{ redirect, outside, leadsTo }] }], unasked }.
// placeOf(path) answers { inside, resolved } for an absolute path as the agent
// finds it (links followed); when it fails the place counts as outside.
export async function commandVerdict(line, { shell, root, rules, placeOf }) {
  const split = splitCommandLine(line, shell);
  if (!split.certain) return { split, parts: [], unasked: false };
  const changesFolder = split.parts.some((part) => part.changesFolder);
  const parts = [];
  for (const part of split.parts) {
    const rule = rules.find((candidate) => ruleMatches(candidate, part, shell)) || null;
    const writes = [];
    for (const redirect of part.redirects) {
      if (!redirect.writes || DISCARDS[shell === 'cmd' ? 'cmd' : 'sh'](redirect.target)) continue;
      const path = root ? targetPath(redirect, { shell, root, changesFolder }) : null;
      let place = { outside: true, leadsTo: path || redirect.target };
      if (path !== null) {
        try {
          const found = await placeOf(path);
          place = { outside: !found.inside, leadsTo: found.resolved || path };
        } catch {
          // Unanswered: outside.
        }
      }
      writes.push({ redirect, ...place });
    }
    parts.push({ part, rule, writes });
  }
  const unasked = parts.every(({ rule, writes }) => rule !== null && writes.every((write) => !write.outside));
  return { split, parts, unasked };
}

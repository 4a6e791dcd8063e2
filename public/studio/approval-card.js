// Asking the user before the assistant acts: a card in the chat list (not a
// chat message) that shows what would happen, with Permitir and Rechazar.
// Everything on it comes from the model or the disk, so it is set as text, with
// every character that could hide or reorder it made visible; nothing of it may
// be out of sight when Permitir is pressed.
import { offeredRules, ruleText } from './command-rules.js';
import { changeHunks, HUNK_CONTEXT } from './hunks.js';
import { changeWithin } from './text-diff.js';
import { hasHiddenCharacters, mixedScriptLetters, setVisibleText } from './visible-text.js';

const DIFF_MARKS = { same: '  ', removed: '- ', added: '+ ' };
// A box whose end is this close to its visible bottom counts as read to the end.
const END_SLACK_PX = 2;

// A changed line longer than this is pointed out: its change is not found by eye.
const LONG_LINE = 160;
const SINGLE_LINE = { singleLine: true };

// Each removed line with the added line in its place, in runs of changed lines.
function changedPairs(rows) {
  const pairs = [];
  for (let index = 0; index < rows.length;) {
    const removed = [];
    const added = [];
    while (index < rows.length && rows[index].kind === 'removed') removed.push(index++);
    while (index < rows.length && rows[index].kind === 'added') added.push(index++);
    for (let k = 0; k < Math.min(removed.length, added.length); k++) pairs.push([removed[k], added[k]]);
    if (removed.length === 0 && added.length === 0) index++;
  }
  return pairs;
}

// The line with its changed middle (`length` characters from `start`) marked.
function markedLine(element, mark, line, start, length) {
  const piece = (text, tag) => {
    const span = document.createElement(tag);
    setVisibleText(span, text);
    return span;
  };
  const changed = piece(line.slice(start, start + length), 'mark');
  changed.className = 'diff-change';
  element.replaceChildren(piece(mark + line.slice(0, start), 'span'), changed, piece(line.slice(start + length), 'span'));
}

// The long changed lines of a diff, each with where it changes: row index of
// the added line -> { removed, change, number }.
function longLineChanges(rows) {
  const changes = new Map();
  let number = 0;
  const numbers = rows.map((row) => (row.kind === 'removed' ? number : ++number));
  for (const [removed, added] of changedPairs(rows)) {
    const old = rows[removed].line;
    const now = rows[added].line;
    if (old.length <= LONG_LINE && now.length <= LONG_LINE) continue;
    changes.set(added, { removed, change: changeWithin(old, now), number: numbers[added] });
  }
  return changes;
}

function pointerTo(rows, added, { change, number }) {
  const now = rows[added].line;
  const pointer = document.createElement('div');
  pointer.className = 'approval-change';
  pointer.append('🔎 La línea ' + number + ' (de ' + now.length.toLocaleString('es') + ' caracteres) cambia en la columna ' +
    change.column.toLocaleString('es') + ': «');
  const was = document.createElement('span');
  setVisibleText(was, change.before);
  const becomes = document.createElement('span');
  setVisibleText(becomes, change.after);
  pointer.append(was, '» → «', becomes, '»');
  return pointer;
}

// One row of a diff as a line, its change marked when it is a long line.
function rowLine(rows, index, changes, marks) {
  const row = rows[index];
  const line = document.createElement('div');
  line.className = 'diff-' + row.kind;
  const long = marks.get(index);
  if (long) {
    const { change } = changes.get(long.added);
    const [start, length] = row.kind === 'removed' ? [change.column - 1, change.beforeLength] : [change.column - 1, change.afterLength];
    markedLine(line, DIFF_MARKS[row.kind], row.line, start, length);
  } else {
    setVisibleText(line, DIFF_MARKS[row.kind] + row.line);
  }
  return line;
}

// Which rows carry a marked change: row index -> { added }.
function markedRows(changes) {
  const marks = new Map();
  for (const [added, { removed }] of changes) {
    marks.set(added, { added });
    marks.set(removed, { added });
  }
  return marks;
}

// The whole file as a diff, every line.
function wholeDiffView(rows, changes) {
  const view = document.createElement('pre');
  view.className = 'approval-diff';
  const marks = markedRows(changes);
  view.append(...rows.map((row, index) => rowLine(rows, index, changes, marks)));
  return view;
}

const plural = (count, one, many) => count.toLocaleString('es') + ' ' + (count === 1 ? one : many);

// Each hunk with a few unchanged lines around it and its own choice; the lines
// between hunks are folded. onChoice(index, taken) hears each change of choice.
function hunkView(diff, changes, choosable, onChoice) {
  const { rows, hunks } = diff;
  const view = document.createElement('pre');
  view.className = 'approval-diff approval-hunks';
  const marks = markedRows(changes);
  let shownUpTo = 0;
  const fold = (from, to) => {
    if (to <= from) return;
    const line = document.createElement('div');
    line.className = 'diff-fold';
    line.textContent = '⋯ ' + plural(to - from, 'línea sin cambios', 'líneas sin cambios');
    view.append(line);
  };
  hunks.forEach((hunk, index) => {
    const start = Math.max(shownUpTo, hunk.first - HUNK_CONTEXT);
    fold(shownUpTo, start);
    const block = document.createElement('div');
    block.className = 'approval-hunk';
    const head = document.createElement('div');
    head.className = 'hunk-head';
    const where = 'Cambio ' + (index + 1) + ' de ' + hunks.length + ' · línea ' + hunk.beforeStart;
    if (choosable) {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.className = 'hunk-take';
      box.setAttribute('aria-label', 'Aplicar el cambio ' + (index + 1));
      box.addEventListener('change', () => {
        block.classList.toggle('refused', !box.checked);
        onChoice(index, box.checked);
      });
      label.append(box, ' ' + where);
      head.append(label);
    } else {
      head.textContent = where;
    }
    block.append(head);
    const next = hunks[index + 1];
    const stop = Math.min(rows.length, hunk.last + 1 + HUNK_CONTEXT, next ? next.first : Infinity);
    for (let row = start; row < stop; row++) block.append(rowLine(rows, row, changes, marks));
    shownUpTo = stop;
    view.append(block);
  });
  fold(shownUpTo, rows.length);
  return view;
}

function textView(text, options) {
  const view = document.createElement('pre');
  view.className = 'approval-command';
  setVisibleText(view, text, options);
  return view;
}

// visiblePart: a path, shown as one line with every hidden character marked.
function cardTitle(text, visiblePart = '') {
  const title = document.createElement('div');
  title.className = 'approval-title';
  title.textContent = text;
  if (visiblePart) {
    const part = document.createElement('span');
    setVisibleText(part, visiblePart, SINGLE_LINE);
    title.append(part, ':');
  }
  return title;
}

function warning(text, visiblePart = '') {
  const line = cardTitle(text, visiblePart);
  line.classList.add('approval-warning');
  return line;
}

// The warnings a path needs: characters that hide, letters that pass for others.
function pathWarnings(path) {
  const lines = [];
  if (hasHiddenCharacters(path, SINGLE_LINE)) lines.push(warning('⚠️ La ruta lleva caracteres invisibles o de control, mostrados como ⟨U+…⟩.'));
  const mixed = mixedScriptLetters(path);
  if (mixed.length) {
    const letters = mixed.map(({ character, label, script }) => '«' + character + '» ' + label + ' (' + script + ')').join(', ');
    lines.push(warning('⚠️ La ruta mezcla letras latinas con otras que se les parecen: ' + letters + '.'));
  }
  return lines;
}

const lineCount = (view) => (view.classList.contains('approval-diff')
  ? view.querySelectorAll('.diff-same, .diff-removed, .diff-added').length
  : view.textContent.split('\n').length - (view.textContent.endsWith('\n') ? 1 : 0));

const readToEnd = (view) => view.scrollTop + view.clientHeight >= view.scrollHeight - END_SLACK_PX;

// A box taller than the card lets it be says so and scrolls with a visible bar;
// Permitir waits until each such box has been scrolled to its end. Yields
// whether all are read now; onRead hears when the last one is.
function holdUntilRead(card, onRead) {
  const views = [...card.querySelectorAll('.approval-command, .approval-diff')]
    .filter((view) => view.scrollHeight > view.clientHeight + END_SLACK_PX);
  const unread = new Set(views);
  for (const view of views) {
    view.classList.add('must-scroll');
    const count = document.createElement('div');
    count.className = 'approval-length';
    count.textContent = '📜 ' + lineCount(view) + ' líneas: desplázate hasta el final para poder permitir';
    view.before(count);
    const check = () => {
      if (!readToEnd(view)) return;
      unread.delete(view);
      count.textContent = '📜 ' + lineCount(view) + ' líneas, vistas hasta el final';
      view.removeEventListener('scroll', check);
      if (unread.size === 0) onRead();
    };
    view.addEventListener('scroll', check);
  }
  return () => unread.size === 0;
}

// A command's parts as its shell reads them, each with the rule that lets it
// run or none, and where its redirections write; for the parts no rule
// matches, the rule "Permitir siempre" would add, narrowest first, to choose.
function describeCommandParts(card, proposal, choice) {
  const { verdict } = proposal;
  if (!verdict) return;
  if (!verdict.split.certain) {
    card.append(warning('❔ No se puede leer este comando con certeza (' + verdict.split.reason + '): se pregunta siempre.'));
    return;
  }
  const list = document.createElement('ol');
  list.className = 'approval-parts';
  for (const { part, rule, writes } of verdict.parts) {
    const item = document.createElement('li');
    const text = document.createElement('code');
    setVisibleText(text, part.text, SINGLE_LINE);
    item.append(text);
    const status = document.createElement('span');
    status.className = 'part-status';
    if (rule) {
      status.textContent = ' ✅ regla «' + ruleText(rule) + '»';
    } else {
      status.textContent = ' ❔ sin regla';
      const offered = offeredRules(part);
      if (offered.length) {
        const select = document.createElement('select');
        select.className = 'part-rule';
        select.setAttribute('aria-label', 'Regla para ' + part.text);
        offered.forEach((candidate, index) => {
          const option = document.createElement('option');
          option.value = String(index);
          option.textContent = ruleText(candidate);
          select.append(option);
        });
        const entry = { offered, select };
        choice.entries.push(entry);
        select.addEventListener('change', () => choice.changed());
        status.append(' · regla: ', select);
      }
    }
    item.append(status);
    for (const write of writes) {
      const line = document.createElement('div');
      line.className = write.outside ? 'approval-warning' : 'part-write';
      line.append((write.outside ? '🚫 escribe fuera del proyecto: ' : '↳ escribe en ') + write.redirect.op + ' ');
      const where = document.createElement('span');
      setVisibleText(where, write.leadsTo, SINGLE_LINE);
      line.append(where);
      item.append(line);
    }
    list.append(item);
  }
  card.append(cardTitle('Órdenes que ejecutaría, como las lee ' + (proposal.shell === 'cmd' ? 'cmd' : 'sh') + ':'), list);
  if (verdict.parts.some(({ writes }) => writes.some((write) => write.outside))) {
    card.append(warning('⚠️ Una redirección escribe fuera del proyecto: este comando se preguntará siempre, con o sin reglas.'));
  }
}

// The hunks of a write, each to take or refuse, and the whole file a click away.
function describeHunks(card, proposal, choice) {
  const diff = changeHunks(proposal.before ?? '', proposal.after);
  const changes = longLineChanges(diff.rows);
  choice.diff = diff;
  choice.taken = new Set(diff.hunks.map((_, index) => index));
  if (!diff.exact) card.append(cardTitle('📏 El archivo es demasiado grande para separar sus cambios: se permite o se rechaza entero.'));
  card.append(...[...changes].map(([added, change]) => pointerTo(diff.rows, added, change)));
  // A file whose text is not shown is written whole or not at all.
  const choosable = diff.exact && diff.hunks.length > 1 && !proposal.note;
  const hunks = hunkView(diff, changes, choosable, (index, taken) => {
    if (taken) choice.taken.add(index);
    else choice.taken.delete(index);
    choice.changed();
  });
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'virko-btn secondary approval-whole';
  toggle.textContent = '📄 Ver el archivo entero';
  let whole = null;
  toggle.addEventListener('click', () => {
    if (!whole) {
      whole = wholeDiffView(diff.rows, changes);
      whole.classList.add('approval-whole-file');
      whole.hidden = true;
      hunks.after(whole);
    }
    const showWhole = whole.hidden;
    whole.hidden = !showWhole;
    hunks.hidden = showWhole;
    toggle.textContent = showWhole ? '🧩 Ver solo los cambios' : '📄 Ver el archivo entero';
  });
  card.append(toggle, hunks);
}

function describe(card, proposal, choice) {
  if (proposal.kind === 'command') {
    card.append(cardTitle('⚠️ QUORVEN quiere ejecutar este comando:'), textView(proposal.command));
    if (hasHiddenCharacters(proposal.command)) card.append(warning('⚠️ El comando lleva caracteres invisibles o de control, mostrados como ⟨U+…⟩.'));
    describeCommandParts(card, proposal, choice);
    return;
  }
  if (proposal.kind === 'read' || proposal.kind === 'listing') {
    const what = proposal.kind === 'read' ? 'leer un archivo' : 'listar una carpeta';
    card.append(cardTitle('⚠️ QUORVEN quiere ' + what + ' fuera de la carpeta del proyecto:'), textView(proposal.leadsTo, SINGLE_LINE));
    if (proposal.path !== proposal.leadsTo) card.append(cardTitle('Ruta pedida: ', proposal.path));
    card.append(...pathWarnings(proposal.path));
    return;
  }
  const verb = proposal.before === null ? 'crear' : 'modificar';
  card.append(cardTitle('⚠️ QUORVEN quiere ' + verb + ' ', proposal.path));
  if (proposal.outside) card.append(warning('🚫 Fuera de la carpeta del proyecto: ', proposal.leadsTo));
  card.append(...pathWarnings(proposal.path));
  if (proposal.note) card.append(cardTitle(proposal.note));
  describeHunks(card, proposal, choice);
}

function button(className, label, key) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'virko-btn ' + className;
  const text = document.createElement('span');
  text.className = 'button-label';
  text.textContent = label;
  element.append(text);
  if (key) {
    const mark = document.createElement('kbd');
    mark.textContent = key;
    element.append(' ', mark);
    element.setAttribute('aria-keyshortcuts', key);
  }
  return element;
}

// Keys the card answers to while the focus is on it: letters, never Enter, so
// that a key meant for the chat box or a stray Enter never answers it.
const ALLOW_KEY = 'P';
const REJECT_KEY = 'R';

// An editable place keeps the focus when a card arrives: what the user types
// there is not an answer.
const typingIn = (element) => !!element && (element.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(element.tagName));

// proposal: { kind: 'command', command, shell, verdict } (verdict: see commandVerdict)
//           { kind: 'write', path, leadsTo, outside, before (null: new file), after, note }
//           { kind: 'read' | 'listing', path, leadsTo } (a place outside the project root)
// Resolves { allowed, rules (to add, for a command), text (to write, for a
// write: the file with the taken hunks), taken, diff }; signal ends the wait
// unanswered.
export function askApproval(proposal, signal) {
  const card = document.createElement('div');
  card.className = 'approval-card';
  card.setAttribute('role', 'group');
  card.setAttribute('aria-label', 'QUORVEN pide permiso');
  card.tabIndex = -1;
  const choice = { entries: [], diff: null, taken: null, changed: () => {} };
  describe(card, proposal, choice);
  const buttons = document.createElement('div');
  buttons.className = 'approval-actions';
  const allow = button('primary approval-allow', '✅ Permitir', ALLOW_KEY);
  const always = choice.entries.length ? button('secondary approval-always', '', '') : null;
  const reject = button('secondary approval-reject', '❌ Rechazar', REJECT_KEY);
  buttons.append(...[allow, always, reject].filter(Boolean));
  card.append(buttons);
  const list = document.getElementById('chat-messages');
  list.appendChild(card);

  const chosenRules = () => choice.entries.map(({ offered, select }) => offered[Number(select.value)]);
  let read = () => true;
  const refresh = () => {
    const hunks = choice.diff ? choice.diff.hunks.length : 0;
    const taken = choice.taken ? choice.taken.size : 0;
    const noneTaken = hunks > 0 && taken === 0;
    allow.disabled = !read() || noneTaken;
    allow.title = !read() ? 'Desplázate hasta el final para poder permitir' : noneTaken ? 'Ningún cambio elegido: usa Rechazar' : '';
    allow.querySelector('.button-label').textContent = hunks > 1 && taken < hunks
      ? '✅ Permitir ' + taken + ' de ' + hunks + ' cambios'
      : '✅ Permitir';
    if (always) {
      always.disabled = !read();
      always.querySelector('.button-label').textContent = '♾️ Permitir siempre: ' + chosenRules().map(ruleText).join(' · ');
    }
  };
  choice.changed = refresh;
  read = holdUntilRead(card, refresh);
  refresh();
  list.scrollTop = list.scrollHeight;
  if (!typingIn(document.activeElement)) card.focus({ preventScroll: true });

  return new Promise((resolve) => {
    let answered = false;
    const settle = (answer, label) => {
      if (answered) return;
      answered = true;
      buttons.replaceChildren(cardTitle(label));
      card.classList.add('answered');
      resolve(answer);
    };
    const allowed = (rules) => {
      const answer = { allowed: true, rules };
      if (choice.diff && choice.taken.size < choice.diff.hunks.length) {
        Object.assign(answer, { taken: new Set(choice.taken), diff: choice.diff });
      }
      return answer;
    };
    allow.addEventListener('click', () => {
      const answer = allowed([]);
      settle(answer, answer.taken ? '✅ Permitidos ' + answer.taken.size + ' de ' + choice.diff.hunks.length + ' cambios' : '✅ Permitido');
    });
    if (always) {
      always.addEventListener('click', () => {
        const rules = chosenRules();
        settle(allowed(rules), '♾️ Permitido siempre: ' + rules.map(ruleText).join(' · '));
      });
    }
    reject.addEventListener('click', () => settle({ allowed: false }, '❌ Rechazado'));
    card.addEventListener('keydown', (event) => {
      if (answered || event.ctrlKey || event.altKey || event.metaKey || event.target.tagName === 'SELECT') return;
      const key = event.key.toUpperCase();
      if (key === ALLOW_KEY && !allow.disabled) allow.click();
      else if (key === REJECT_KEY) reject.click();
      else return;
      event.preventDefault();
    });
    signal?.addEventListener('abort', () => {
      if (answered) return;
      answered = true;
      buttons.replaceChildren(cardTitle('⏹️ Sin respuesta'));
      card.classList.add('answered');
    }, { once: true });
  });
}

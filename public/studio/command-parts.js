// A command line split into the simple commands the shell that runs it would
// run, each with its words (quotes and escapes taken off) and its redirections,
// so that a rule can be matched against what really runs and not against the
// line's text. Whatever cannot be read with certainty (unbalanced quotes,
// here-documents, ${…}, %VAR%, groups, a program that comes from a variable)
// makes the whole line uncertain: the card then asks. One pass over the line,
// bounded in length and in nesting.

// Longer lines are not read at all: they ask.
export const MAX_COMMAND_LINE = 8192;
const MAX_NESTING = 8;

class Unsure extends Error {}
const unsure = (reason) => { throw new Unsure(reason); };

// A word: its text as the program gets it; `dynamic` when part of it is only
// known once the shell runs (a variable, a command's output, a glob, ~).
const newWord = () => ({ text: '', dynamic: false, plain: true });

// Words that start a compound command or change how the rest is read.
const SH_RESERVED = new Set(['if', 'then', 'else', 'elif', 'fi', 'do', 'done', 'case', 'esac', 'while', 'until', 'for',
  'in', 'function', 'select', '{', '}', '!', '[[', ']]', 'eval', 'exec', '.', 'source', 'alias', 'trap']);
const CMD_RESERVED = new Set(['if', 'for', 'rem', 'goto', 'setlocal', 'endlocal']);
// Builtins after which a relative redirection no longer means the project root.
const CHANGES_FOLDER = new Set(['cd', 'pushd', 'popd', 'chdir']);

function finishPart(parts, part, line, shell) {
  if (part.words.length === 0) {
    if (part.redirects.length) unsure('una redirección sin programa');
    return false;
  }
  const program = part.words[0];
  if (program.dynamic) unsure('el programa sale de una variable, una sustitución o un comodín');
  if (shell === 'cmd') {
    if (/[,;=]/.test(program.text)) unsure('el programa lleva «,», «;» o «=»');
    if (program.text.startsWith(':')) unsure('una etiqueta');
    program.text = program.text.replace(/^@+/, '');
    if (program.text === '') unsure('«@» sin programa');
  }
  // A leading assignment may change what the rest runs (PATH, IFS…).
  if (shell === 'sh' && /^[A-Za-z_][A-Za-z0-9_]*=/.test(program.text)) unsure('una asignación delante del programa');
  const name = shell === 'cmd' ? program.text.toLowerCase() : program.text;
  if ((shell === 'cmd' ? CMD_RESERVED : SH_RESERVED).has(name)) unsure('«' + program.text + '» empieza una orden compuesta');
  part.text = line.slice(part.start, part.end).trim();
  part.changesFolder = CHANGES_FOLDER.has(name);
  delete part.start;
  delete part.end;
  for (const word of part.words) delete word.plain;
  parts.push(part);
  return true;
}

const newPart = (start) => ({ start, end: start, words: [], redirects: [] });

// The POSIX shell (sh): one reader over the whole line; $( ) reads its own
// commands from the same place, up to its ")".
function splitSh(line) {
  const parts = [];
  let at = 0;

  function readBackquoted(word, inDouble, depth) {
    let end = at + 1;
    let inner = '';
    for (;;) {
      if (end >= line.length) unsure('comillas invertidas sin cerrar');
      const character = line[end];
      if (character === '`') break;
      if (character === '\\' && end + 1 < line.length) {
        const next = line[end + 1];
        if (next === '$' || next === '`' || next === '\\' || (inDouble && next === '"')) {
          inner += next;
          end += 2;
          continue;
        }
      }
      inner += character;
      end++;
    }
    at = end + 1;
    if (depth + 1 > MAX_NESTING) unsure('demasiadas sustituciones anidadas');
    const nested = splitWhole(inner, 'sh', depth + 1);
    if (!nested.certain) unsure(nested.reason);
    parts.push(...nested.parts);
    word.dynamic = true;
  }

  function readDollar(word, depth) {
    const next = line[at + 1];
    if (next === '(') {
      if (line[at + 2] === '(') unsure('aritmética $(( ))');
      if (depth + 1 > MAX_NESTING) unsure('demasiadas sustituciones anidadas');
      at += 2;
      readList(depth + 1, true);
      word.dynamic = true;
      return;
    }
    if (next === '{') unsure('una expansión ${…}');
    if (next === "'" || next === '"') unsure('comillas $\'…\' o $"…"');
    if (next !== undefined && /[A-Za-z_]/.test(next)) {
      at += 2;
      while (at < line.length && /[A-Za-z0-9_]/.test(line[at])) at++;
      word.dynamic = true;
      return;
    }
    if (next !== undefined && /[0-9@*#?$!-]/.test(next)) {
      at += 2;
      word.dynamic = true;
      return;
    }
    word.text += '$';
    at++;
  }

  function readDouble(word, depth) {
    at++;
    for (;;) {
      if (at >= line.length) unsure('comillas dobles sin cerrar');
      const character = line[at];
      if (character === '"') {
        at++;
        return;
      }
      if (character === '\\' && at + 1 < line.length && '$`"\\\n'.includes(line[at + 1])) {
        if (line[at + 1] !== '\n') word.text += line[at + 1];
        at += 2;
      } else if (character === '$') {
        readDollar(word, depth);
      } else if (character === '`') {
        readBackquoted(word, true, depth);
      } else {
        word.text += character;
        at++;
      }
    }
  }

  function readWord(depth) {
    const word = newWord();
    if (line[at] === '~') word.dynamic = true;
    while (at < line.length) {
      const character = line[at];
      if (' \t\n;&|<>()'.includes(character)) break;
      if (character === '\\') {
        if (at + 1 >= line.length) unsure('una barra invertida al final');
        if (line[at + 1] !== '\n') word.text += line[at + 1];
        word.plain = false;
        at += 2;
      } else if (character === "'") {
        const end = line.indexOf("'", at + 1);
        if (end < 0) unsure('comillas simples sin cerrar');
        word.text += line.slice(at + 1, end);
        word.plain = false;
        at = end + 1;
      } else if (character === '"') {
        word.plain = false;
        readDouble(word, depth);
      } else if (character === '`') {
        word.plain = false;
        readBackquoted(word, false, depth);
      } else if (character === '$') {
        word.plain = false;
        readDollar(word, depth);
      } else {
        if ('*?['.includes(character)) word.dynamic = true;
        word.text += character;
        at++;
      }
    }
    return word;
  }

  function readRedirect(part, fd, depth) {
    const two = line.slice(at, at + 2);
    if (two === '<<') unsure('un documento en línea (<<)');
    if (two === '<(' || two === '>(') unsure('una sustitución de proceso');
    let op;
    if (['<>', '<&', '>>', '>|', '>&'].includes(two)) op = two;
    else op = line[at];
    at += op.length;
    while (line[at] === ' ' || line[at] === '\t') at++;
    if (at >= line.length || ' \t\n;&|<>()'.includes(line[at])) unsure('una redirección sin destino');
    const target = readWord(depth);
    if (/[*?[]/.test(target.text) && target.dynamic) unsure('un comodín en el destino de una redirección');
    const duplicates = (op === '>&' || op === '<&') && target.plain && /^([0-9]+|-)$/.test(target.text);
    if (op === '<&' && !duplicates) unsure('«<&» sin descriptor');
    const writes = !duplicates && op !== '<';
    part.redirects.push({ op: (fd ?? '') + op, target: target.text, dynamic: target.dynamic, writes });
  }

  // Reads simple commands until the line ends or, inside $( ), its ")".
  function readList(depth, closes) {
    let part = newPart(at);
    let separated = false;
    const end = (operatorLength, trailingAllowed) => {
      part.end = at;
      if (!finishPart(parts, part, line, 'sh') && separated) unsure('dos operadores seguidos');
      at += operatorLength;
      separated = !trailingAllowed;
      part = newPart(at);
    };
    while (at < line.length) {
      const character = line[at];
      if (character === ' ' || character === '\t') {
        at++;
      } else if (character === '#' && (at === 0 || ' \t\n;&|()'.includes(line[at - 1]))) {
        while (at < line.length && line[at] !== '\n') at++;
      } else if (character === '\n') {
        end(1, true);
      } else if (character === ';') {
        if (line[at + 1] === ';') unsure('«;;» fuera de un case');
        end(1, true);
      } else if (character === '&') {
        if (line[at + 1] === '>') unsure('«&>»');
        end(line[at + 1] === '&' ? 2 : 1, line[at + 1] !== '&');
      } else if (character === '|') {
        if (line[at + 1] === '&') unsure('«|&»');
        end(line[at + 1] === '|' ? 2 : 1, false);
      } else if (character === ')') {
        if (!closes) unsure('un «)» sin abrir');
        end(1, true);
        return;
      } else if (character === '(') {
        unsure('una subshell ( )');
      } else if (character === '<' || character === '>') {
        readRedirect(part, null, depth);
      } else {
        const word = readWord(depth);
        if (word.plain && /^[0-9]+$/.test(word.text) && (line[at] === '<' || line[at] === '>')) readRedirect(part, word.text, depth);
        else part.words.push(word);
      }
    }
    if (closes) unsure('un «$(» sin cerrar');
    part.end = at;
    if (!finishPart(parts, part, line, 'sh') && separated) unsure('un operador sin orden detrás');
  }

  return { readList, parts };
}

// The Windows command interpreter, reading a batch file's line: %…% and !…!
// would be expanded before the line is split, so neither is read at all.
function splitCmd(line) {
  const parts = [];
  if (line.includes('%')) unsure('una expansión %…%');
  if (line.includes('!')) unsure('«!» (expansión retardada)');
  let at = 0;
  let part = newPart(0);
  let separated = false;
  const end = (operatorLength, trailingAllowed) => {
    part.end = at;
    if (!finishPart(parts, part, line, 'cmd') && separated) unsure('dos operadores seguidos');
    at += operatorLength;
    separated = !trailingAllowed;
    part = newPart(at);
  };
  const stops = ' \t\r\n&|<>()';
  const readWord = () => {
    const word = newWord();
    let quoted = false;
    while (at < line.length) {
      const character = line[at];
      if (quoted) {
        if (character === '"') quoted = false;
        else if (character === '\n' || character === '\r') unsure('comillas sin cerrar');
        else word.text += character;
        at++;
        continue;
      }
      if (stops.includes(character)) break;
      if (character === '"') {
        quoted = true;
        word.plain = false;
        at++;
      } else if (character === '^') {
        if (at + 1 >= line.length || line[at + 1] === '\n' || line[at + 1] === '\r') unsure('«^» al final de la línea');
        word.text += line[at + 1];
        word.plain = false;
        at += 2;
      } else {
        if ('*?'.includes(character)) word.dynamic = true;
        word.text += character;
        at++;
      }
    }
    if (quoted) unsure('comillas sin cerrar');
    return word;
  };
  const readRedirect = (fd) => {
    let op = line.slice(at, at + 2) === '>>' ? '>>' : line[at];
    if (line[at + op.length] === '&') op += '&';
    at += op.length;
    while (line[at] === ' ' || line[at] === '\t') at++;
    if (at >= line.length || stops.includes(line[at])) unsure('una redirección sin destino');
    const target = readWord();
    if (op.endsWith('&')) {
      if (!/^[0-9]$/.test(target.text)) unsure('«' + op + '» sin descriptor');
      part.redirects.push({ op: (fd ?? '') + op, target: target.text, dynamic: false, writes: false });
      return;
    }
    if (target.dynamic) unsure('un comodín en el destino de una redirección');
    part.redirects.push({ op: (fd ?? '') + op, target: target.text, dynamic: false, writes: op !== '<' });
  };
  while (at < line.length) {
    const character = line[at];
    if (character === ' ' || character === '\t') {
      at++;
    } else if (character === '\r' || character === '\n') {
      end(1, true);
    } else if (character === '&') {
      end(line[at + 1] === '&' ? 2 : 1, false);
    } else if (character === '|') {
      end(line[at + 1] === '|' ? 2 : 1, false);
    } else if (character === '(' || character === ')') {
      unsure('un grupo ( )');
    } else if (character === '<' || character === '>') {
      readRedirect(null);
    } else {
      const word = readWord();
      if (word.plain && /^[0-9]$/.test(word.text) && (line[at] === '<' || line[at] === '>')) readRedirect(word.text);
      else part.words.push(word);
    }
  }
  part.end = at;
  if (!finishPart(parts, part, line, 'cmd') && separated) unsure('un operador sin orden detrás');
  return parts;
}

function splitWhole(line, shell, depth) {
  try {
    if (shell === 'cmd') return { certain: true, parts: splitCmd(line) };
    const reader = splitSh(line);
    reader.readList(depth, false);
    return { certain: true, parts: reader.parts };
  } catch (error) {
    if (!(error instanceof Unsure)) throw error;
    return { certain: false, reason: error.message, parts: [] };
  }
}

// shell: 'sh' or 'cmd'. { certain: true, parts: [{ text, words: [{ text,
// dynamic }], redirects: [{ op, target, dynamic, writes }], changesFolder }] }
// in the order they are read (a substitution's commands before the command
// that holds them), or { certain: false, reason } in the user's words.
export function splitCommandLine(line, shell) {
  const text = String(line);
  if (text.length > MAX_COMMAND_LINE) return { certain: false, reason: 'la línea pasa de ' + MAX_COMMAND_LINE + ' caracteres', parts: [] };
  if (text.trim() === '') return { certain: false, reason: 'una orden vacía', parts: [] };
  const split = splitWhole(text, shell === 'cmd' ? 'cmd' : 'sh', 0);
  if (split.certain && split.parts.length === 0) return { certain: false, reason: 'una orden vacía', parts: [] };
  return split;
}

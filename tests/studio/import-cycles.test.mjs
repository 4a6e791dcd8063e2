// The studio's modules import one another without a circle: a module in a circle
// may run before what it imports has been evaluated, and a circle ties modules that
// should load apart (the first screen's and those loaded when first used).
// Static imports only; an import() when something is first used waits for its
// importer to have run, so it cannot close a circle of evaluation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { init, parse } from 'es-module-lexer';

const publicDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../public');

function scriptsUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return scriptsUnder(path);
    return /\.m?js$/.test(entry.name) ? [path] : [];
  });
}

// Each module with the modules it imports statically (relative names only: the
// page's outside libraries come by address and import nothing of ours).
function staticImportGraph(files, readText) {
  const graph = new Map();
  for (const file of files) {
    const [imports] = parse(readText(file), file);
    const targets = imports
      .filter((entry) => entry.type === 'static' && /^\.\.?\//.test(entry.specifier ?? ''))
      .map((entry) => resolve(dirname(file), entry.specifier));
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

// One circle per strongly connected part of more than one module (or a module
// importing itself), as the list of modules along it; more circles may run
// through the same part, whose modules come with it.
function importCircles(graph) {
  const index = new Map(); const low = new Map(); const onStack = new Set();
  const stack = []; const circles = []; let next = 0;
  function visit(node) {
    index.set(node, next); low.set(node, next); next += 1;
    stack.push(node); onStack.add(node);
    for (const target of graph.get(node) ?? []) {
      if (!index.has(target)) { visit(target); low.set(node, Math.min(low.get(node), low.get(target))); }
      else if (onStack.has(target)) low.set(node, Math.min(low.get(node), index.get(target)));
    }
    if (low.get(node) !== index.get(node)) return;
    const part = [];
    let member;
    do { member = stack.pop(); onStack.delete(member); part.push(member); } while (member !== node);
    if (part.length > 1 || (graph.get(node) ?? []).includes(node)) circles.push({ circle: circleThrough(graph, new Set(part), node), part });
  }
  for (const node of graph.keys()) if (!index.has(node)) visit(node);
  return circles;
}

// A shortest way from start back to itself inside one strongly connected part.
function circleThrough(graph, part, start) {
  const cameFrom = new Map(); const queue = [start];
  while (queue.length) {
    const node = queue.shift();
    for (const target of graph.get(node) ?? []) {
      if (!part.has(target)) continue;
      if (target === start) {
        const path = [node];
        while (path[0] !== start) path.unshift(cameFrom.get(path[0]));
        return [...path, start];
      }
      if (!cameFrom.has(target)) { cameFrom.set(target, node); queue.push(target); }
    }
  }
  return [start];
}

test('importCircles finds each circle and nothing else', { timeout: 5000 }, () => {
  const cases = [
    ['a line', { a: ['b'], b: ['c'], c: [] }, []],
    ['two modules', { a: ['b'], b: ['a'] }, [['a', 'b', 'a']]],
    ['a module and itself', { a: ['a'] }, [['a', 'a']]],
    ['a longer way round', { a: ['b'], b: ['c', 'd'], c: [], d: ['a'] }, [['a', 'b', 'd', 'a']]],
    ['two apart', { a: ['b'], b: ['a'], c: ['d'], d: ['c'] }, [['c', 'd', 'c'], ['a', 'b', 'a']]],
    ['shared target, no circle', { a: ['c'], b: ['c'], c: [] }, []],
  ];
  for (const [name, edges, expected] of cases) {
    const found = importCircles(new Map(Object.entries(edges)));
    assert.deepEqual(found.map(({ circle }) => circle.join(' ')).sort(), expected.map((circle) => circle.join(' ')).sort(), name);
  }
});

test('the lexer reads the import kinds the studio writes', { timeout: 5000 }, async () => {
  await init;
  const source = [
    "import { a } from './a.js';",
    'import {\n  b,\n} from "./b.js";',
    "export { c } from './c.js';",
    "// import { d } from './not-this.js';",
    "const text = \"import { e } from './nor-this.js'\";",
    "const later = () => import('./lazy.js');",
    "import './side-effect.js';",
  ].join('\n');
  const graph = staticImportGraph(['/x/m.js'], () => source);
  assert.deepEqual(graph.get('/x/m.js'), ['/x/a.js', '/x/b.js', '/x/c.js', '/x/side-effect.js']);
});

test('no import circle under public/', { timeout: 10000 }, async () => {
  await init;
  const files = scriptsUnder(publicDir);
  assert.ok(files.length > 10, 'the studio\'s modules were found');
  const circles = importCircles(staticImportGraph(files, (file) => readFileSync(file, 'utf8')));
  const name = (file) => relative(publicDir, file);
  const shown = circles.map(({ circle, part }) => `${circle.map(name).join(' → ')} (in a circle with ${part.map(name).sort().join(', ')})`);
  assert.deepEqual(shown, []);
});

// The studio's style sheets read by a real CSS parser. A browser forgives a block
// left open by dropping every rule after it, so the page still loads and only
// some features lose their styles; here the same slip fails at once, with its line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import postcss from 'postcss';

const PUBLIC = new URL('../../public/', import.meta.url).pathname;

function styleSheets(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return styleSheets(path);
    return entry.name.endsWith('.css') ? [path] : [];
  });
}

// The studio writes no nested rules, so a rule inside a rule (outside an at-rule)
// is a brace left open that a later stray brace happened to balance.
function nestedRules(root) {
  const found = [];
  root.walkRules((rule) => {
    if (rule.parent.type === 'rule') found.push(rule.selector + ' (line ' + rule.source.start.line + ') inside ' + rule.parent.selector);
  });
  return found;
}

test('every style sheet of the studio parses, without a rule left open', { timeout: 10000 }, () => {
  const sheets = styleSheets(PUBLIC);
  assert.ok(sheets.length > 0, 'no style sheet found under public/');
  for (const path of sheets) {
    const name = relative(PUBLIC, path);
    let root;
    try {
      root = postcss.parse(readFileSync(path, 'utf8'), { from: path });
    } catch (error) {
      assert.fail(error.showSourceCode ? error.message + '\n' + error.showSourceCode(false) : error.message);
    }
    assert.deepEqual(nestedRules(root), [], name + ': rules nested in rules');
  }
});

test('the parser used here refuses the slips it is meant to catch', { timeout: 5000 }, () => {
  const slips = [
    ['a block never closed', '.a {\n  color: red;\n\n.b { color: blue; }\n'],
    ['a declaration without its colon', '.a { color red; }'],
    ['a closing brace too many', '.a { color: red; } }'],
  ];
  for (const [label, css] of slips) assert.throws(() => postcss.parse(css), postcss.CssSyntaxError, label);
  assert.deepEqual(nestedRules(postcss.parse('.a { color: red;\n.b { color: blue; } }')), ['.b (line 2) inside .a']);
  assert.deepEqual(nestedRules(postcss.parse('@media (max-width: 10px) { .a { color: red; } }')), []);
});

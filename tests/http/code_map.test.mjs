// The code map: folders, files and the symbols ctags finds in each, kept fresh from
// the files' changes, cut to a budget with the folders nearest to the given paths
// first. Project files are hostile: links are not followed, a name cannot become
// one of ctags' options, and without ctags the map still lists folders and files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, call, post, tempDir, WINDOWS } from './agent.mjs';

// Under Wine the Windows programs' search path holds no ctags: the map has no symbols there.
const NO_CTAGS = WINDOWS && 'no ctags for Windows in the Wine prefix';

let agent;
let project;
let outside;

const map = async (query = '') => {
  const reply = await call('/api/code/map' + query);
  assert.equal(reply.status, 200, reply.text);
  return JSON.parse(reply.text);
};
// The line a file has in the map's text (its name, then its symbols).
const lineOf = (text, name) => text.split('\n').find((line) => line.trim().startsWith(name));

before(async () => {
  project = tempDir('vantrel-map-');
  outside = tempDir('vantrel-map-outside-');
  mkdirSync(join(project, 'src', 'deep'), { recursive: true });
  mkdirSync(join(project, 'far', 'away'), { recursive: true });
  writeFileSync(join(project, 'src', 'app.js'), 'export function alpha(x) { return x; }\nclass Beta {}\n');
  writeFileSync(join(project, 'src', 'deep', 'util.py'), 'def gamma():\n    pass\n');
  for (let i = 0; i < 40; i++) writeFileSync(join(project, 'far', 'away', `f${i}.c`), `int far_${i}(void) { return ${i}; }\n`);
  writeFileSync(join(outside, 'secret.js'), 'function secretOutside() {}\n');
  // If ctags read this options file (named relative to the root it runs in), JavaScript would have no symbols.
  writeFileSync(join(project, 'evil.ctags'), '--languages=-JavaScript\n');
  if (!WINDOWS) {
    symlinkSync('/', join(project, 'root-link'));
    symlinkSync(outside, join(project, 'outside-link'));
    symlinkSync(join(outside, 'secret.js'), join(project, 'secret-link.js'));
    // Names that would be options or two names in ctags' file list.
    writeFileSync(join(project, '--options=evil.ctags'), 'function fromDashName() {}\n');
    writeFileSync(join(project, '-x.js'), 'function fromDashName() {}\n');
    writeFileSync(join(project, 'line\n--options=evil.ctags'), 'function fromLineName() {}\n');
  }
  agent = await startAgent({ args: [project] });
});
after(() => agent.stop());

test('the map lists folders and files with the symbols each file defines, and follows no link', { skip: NO_CTAGS }, async () => {
  const reply = await map('?tokens=100000');
  assert.equal(reply.symbols, true);
  assert.equal(reply.complete, true);
  assert.match(lineOf(reply.map, 'app.js'), /function alpha.*class Beta/);
  assert.match(lineOf(reply.map, 'util.py'), /function gamma/);
  assert.match(reply.map, /^src\/deep\/$/m);
  // The links are listed as entries of the project, never read or walked.
  assert.equal(lineOf(reply.map, 'secret-link.js'), '  secret-link.js');
  assert.equal(lineOf(reply.map, 'root-link'), '  root-link');
  assert.doesNotMatch(reply.map, /secretOutside|^etc\/|^root-link\//m);
  // Hostile names: one with a leading "-" is a file like any other; one with a line
  // break is listed (escaped, on its one line) without symbols; neither put an option
  // into ctags' run (JavaScript still has its symbols).
  assert.match(lineOf(reply.map, '-x.js'), /function fromDashName/);
  assert.equal(lineOf(reply.map, 'line'), '  line\\x0a--options=evil.ctags');
  assert.doesNotMatch(reply.map, /fromLineName/);
  assert.equal(reply.files, 49);  // not one more from where the links lead
});

test('the map is cut to its budget, the folders nearest to the given paths first', async () => {
  const foldersOf = (text) => text.split('\n').filter((line) => line.endsWith('/') && !line.startsWith('Top'));
  const near = '&near=src%2Fdeep%2Futil.py';
  const whole = await map('?tokens=100000' + near);
  assert.equal(whole.complete, true);
  assert.deepEqual(foldersOf(whole.map), ['src/deep/', 'src/', './', 'far/', 'far/away/']);
  const reply = await map('?tokens=150&chars_per_token=3' + near);
  assert.ok(Buffer.byteLength(reply.map) <= 450, reply.map);
  assert.equal(reply.complete, false);
  assert.ok(reply.files_shown > 0 && reply.files_shown < whole.files_shown, JSON.stringify(reply));
  assert.equal(reply.map.split('\n').slice(0, -2).join('\n'), whole.map.split('\n').slice(0, reply.map.split('\n').length - 2).join('\n'));
  assert.match(reply.map, /\(\d+ more files( and \d+ more folders?)? not shown\)\n$/);
  // Near a far file its folder comes first instead.
  const far = await map('?tokens=200&near=far%2Faway%2Ff3.c');
  assert.equal(far.map.split('\n').find((line) => line.endsWith('/')), 'far/away/');
  for (const query of ['?tokens=-1', '?tokens=x', '?chars_per_token=0', '?chars_per_token=9']) {
    assert.equal((await call('/api/code/map' + query)).status, 400, query);
  }
});

test('a refresh reads again only what changed, and what the agent itself wrote', { skip: NO_CTAGS }, async () => {
  await map();
  assert.equal((await map()).reindexed, 0);
  writeFileSync(join(project, 'src', 'app.js'), 'export function delta() {}\n');
  let reply = await map('?tokens=100000');
  assert.equal(reply.reindexed, 1);
  assert.match(lineOf(reply.map, 'app.js'), /function delta/);
  // A save of the same size through the agent, within the same clock tick as can be.
  assert.equal((await post('/api/fs/write', { path: 'src/app.js', content: 'export function omega() {}\n' })).status, 200);
  reply = await map('?tokens=100000');
  assert.equal(reply.reindexed, 1);
  assert.match(lineOf(reply.map, 'app.js'), /function omega/);
  assert.doesNotMatch(reply.map, /delta/);
});

test('without ctags the map lists folders and files and says why it has no symbols', async () => {
  // Under Wine there is no ctags already (and wine itself must stay on PATH).
  if (!WINDOWS) {
    await agent.stop();
    agent = await startAgent({ args: [project], env: { PATH: tempDir('vantrel-empty-path-') } });
  }
  const reply = await map('?tokens=100000');
  assert.equal(reply.symbols, false);
  assert.match(reply.map.split('\n')[0], /No symbols: ctags is not installed/);
  assert.equal(lineOf(reply.map, 'util.py'), '  util.py');
  assert.match(reply.map, /^far\/away\/$/m);
});

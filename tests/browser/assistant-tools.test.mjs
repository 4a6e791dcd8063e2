// The tool executor against the real agent, and the project context built from
// the agent's tree and files.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, tempDir } from './harness.mjs';
import {
  chatMessages, freshPage, history, letAssistantGoAhead, openAssistantStudio, sendAndWait, setProjectRoot, toolCall,
} from './assistant-helpers.mjs';

let studio;
let page;

before(async () => {
  studio = await openAssistantStudio();
  page = await freshPage(studio);
});

after(async () => {
  await studio?.close();
});

const runTool = (name, xml) => page.evaluate(([n, x]) => studioModules.tools.executeTool(n, x).then((outcome) => outcome.text), [name, xml]);

test('list_dir: labels as an indented JSON array of names; empty, hidden-only and missing folders; relative paths mean the project root', async () => {
  const folder = tempDir('vantrel-list-');
  writeFileSync(join(folder, 'a.txt'), 'a');
  mkdirSync(join(folder, 'src'));
  const empty = tempDir('vantrel-empty-');
  const hiddenOnly = tempDir('vantrel-hidden-');
  writeFileSync(join(hiddenOnly, '.env'), 'x');
  mkdirSync(join(hiddenOnly, '.git'));
  writeFileSync(join(studio.home, 'en-casa.txt'), 'x');

  assert.equal(await runTool('list_dir', `<parameters><path> ${folder} </path></parameters>`),
    '[\n  "[FILE] a.txt",\n  "[DIR] src"\n]');
  assert.equal(await runTool('list_dir', `<path>${empty}</path>`), '[]');
  assert.equal(await runTool('list_dir', `<path>${hiddenOnly}</path>`), '[]');
  assert.match(await runTool('list_dir', `<path>${join(folder, 'nope')}</path>`), /^Tool execution failed: /);
  // Relative paths, "." and an empty or missing path all mean the project root,
  // as for the other tools, never the agent's start folder (its home here).
  writeFileSync(join(folder, 'src', 'b.js'), 'b');
  await setProjectRoot(page, folder);
  const rootListing = '[\n  "[FILE] a.txt",\n  "[DIR] src"\n]';
  for (const body of ['', '<path></path>', '<path>.</path>', '<path>./</path>', '<path>src/..</path>']) {
    assert.equal(await runTool('list_dir', body), rootListing, body);
  }
  assert.equal(await runTool('list_dir', '<path>src</path>'), '[\n  "[FILE] b.js"\n]');
  assert.match(await runTool('list_dir', '<path>nope</path>'), /^Tool execution failed: /);
});

test('read_file and write_file resolve against the project root; content in CDATA and plain forms', async () => {
  const root = tempDir('vantrel-rw-');
  await setProjectRoot(page, root);
  const big = 'ñ'.repeat(512 * 1024); // one megabyte of UTF-8
  writeFileSync(join(root, 'big.txt'), big);

  const cases = [
    ['CDATA beginning with a line feed', '<path>cdata.html</path>\n<content><![CDATA[\n<p>a]]b</p>\n]]></content>', 'cdata.html', '\n<p>a]]b</p>\n'],
    ['line break before the CDATA opening', '<path>plain.txt</path><content>\n<![CDATA[x]]>\n</content>', 'plain.txt', '\n<![CDATA[x]]>\n'],
    ['plain form, untrimmed, entities kept', '<path> plain2.txt </path><content>  a &lt; b  </content>', 'plain2.txt', '  a &lt; b  '],
    ['no content element', '<path>empty.txt</path>', 'empty.txt', ''],
  ];
  for (const [label, xml, file, content] of cases) {
    assert.equal(await runTool('write_file', xml), 'File written successfully.', label);
    assert.equal(readFileSync(join(root, file), 'utf8'), content, label);
  }
  assert.equal(await runTool('write_file', '<path>no/such/dir/x.txt</path><content>x</content>'), 'Error writing file.');
  assert.equal(existsSync(join(root, 'no')), false);

  assert.equal(await runTool('read_file', '<path>cdata.html</path>'), '\n<p>a]]b</p>\n');
  assert.equal(await runTool('read_file', '<path>big.txt</path>'), big);
  assert.equal(await runTool('read_file', ''), 'Error reading file');
  assert.equal(await runTool('read_file', '<path>missing.txt</path>'), 'Error reading file');
});

test('run_command runs in the project root; empty output and failed runs; unknown tool names', async () => {
  const root = tempDir('vantrel-run-');
  await setProjectRoot(page, root);
  writeFileSync(join(root, 'here.txt'), 'x');
  assert.equal(await runTool('run_command', '<command>\n ls here.txt \n</command>'), 'here.txt\n');
  assert.equal(await runTool('run_command', '<command>true</command>'), 'No output');
  assert.match(await runTool('run_command', '<command>echo roto; exit 3</command>'), /^roto\n\nError: /);
  // A project root that has gone away: the run fails, and its error line is the result.
  const gone = tempDir('vantrel-gone-');
  await setProjectRoot(page, gone);
  rmSync(gone, { recursive: true });
  assert.match(await runTool('run_command', '<command>echo x</command>'), /^\nError: \S/);
  assert.equal(await runTool('List_Dir', '<path>.</path>'), 'Error: Unknown tool List_Dir');
  assert.equal(await runTool('constructor', ''), 'Error: Unknown tool constructor');
});

test('each tool through the loop: results reach the history as tool results', async () => {
  page = await freshPage(studio);
  const root = tempDir('vantrel-tools-loop-');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  studio.production.queue(
    toolCall('write_file', '<path>hola.txt</path>\n<content><![CDATA[hola\n]]></content>'),
    toolCall('read_file', '<path>hola.txt</path>'),
    toolCall('run_command', '<command>cat hola.txt</command>'),
    toolCall('list_dir', `<path>${root}</path>`),
    'todo listo',
  );
  await sendAndWait(page, 'usa las herramientas');
  const results = (await history(page)).filter((entry) => entry.startsWith('System: '));
  assert.deepEqual(results, [
    'System: <tool_result>\nFile written successfully.\n</tool_result>',
    'System: <tool_result>\nhola\n\n</tool_result>',
    'System: <tool_result>\nhola\n\n</tool_result>',
    'System: <tool_result>\n[\n  "[FILE] hola.txt"\n]\n</tool_result>',
  ]);
  assert.equal((await chatMessages(page)).at(-1).text, 'todo listo');
});

test('project context: first ten files in tree order, fifty lines each, and the count message', async () => {
  page = await freshPage(studio);
  const root = tempDir('vantrel-context-');
  writeFileSync(join(root, 'README.md'), Array.from({ length: 80 }, (_, i) => `r${i}`).join('\n'));
  mkdirSync(join(root, 'src'));
  for (let i = 0; i < 12; i++) {
    const name = `f${String(i).padStart(2, '0')}.txt`;
    const text = i === 0 ? Array.from({ length: 50 }, (_, n) => `l${n}`).join('\n') + '\n'
      : i === 1 ? 'uno\r\ndos\r\n' : `archivo ${i}`;
    writeFileSync(join(root, 'src', name), text);
  }
  writeFileSync(join(root, 'z.txt'), 'zeta');
  await setProjectRoot(page, root);
  await page.evaluate(() => buildProjectContext());
  const expected = [
    '--- README.md ---\n' + Array.from({ length: 50 }, (_, i) => `r${i}`).join('\n'),
    '--- src/f00.txt ---\n' + Array.from({ length: 50 }, (_, n) => `l${n}`).join('\n'),
    '--- src/f01.txt ---\nuno\r\ndos\r\n',
    ...Array.from({ length: 7 }, (_, k) => `--- src/f${String(k + 2).padStart(2, '0')}.txt ---\narchivo ${k + 2}`),
  ].join('\n\n');
  assert.equal(await page.evaluate(() => projectContext), expected);
  assert.equal((await chatMessages(page)).at(-1).text, '📋 Contexto: 10 archivos indexados');

  // Another project replaces the whole context; one of folders only counts 0.
  const folders = tempDir('vantrel-folders-');
  mkdirSync(join(folders, 'a'));
  await setProjectRoot(page, folders);
  await page.evaluate(() => buildProjectContext());
  assert.equal(await page.evaluate(() => projectContext), '');
  assert.equal((await chatMessages(page)).at(-1).text, '📋 Contexto: 0 archivos indexados');

  // A root that has gone away: nothing changes and nothing is posted.
  await page.evaluate(() => { projectContext = 'anterior'; });
  const gone = tempDir('vantrel-gone-');
  await setProjectRoot(page, gone);
  rmSync(gone, { recursive: true });
  const before = (await chatMessages(page)).length;
  await page.evaluate(() => buildProjectContext());
  assert.equal(await page.evaluate(() => projectContext), 'anterior');
  assert.equal((await chatMessages(page)).length, before);
});

test('choosing a folder in the picker rebuilds the context and announces it', async () => {
  page = await freshPage(studio);
  const root = join(studio.home, 'proyecto');
  mkdirSync(root);
  writeFileSync(join(root, 'main.js'), 'console.log(1)');
  await click(page.locator('#btn-open-folder'));
  await click(page.locator('#folder-list .folder-item:has-text("proyecto")'));
  await page.waitForFunction(() => document.getElementById('folder-current-path').textContent.endsWith('proyecto'));
  await click(page.locator('#btn-select-this-folder'));
  await page.waitForFunction(() => projectContext !== '');
  assert.equal(await page.evaluate(() => projectContext), '--- main.js ---\nconsole.log(1)');
  const texts = (await chatMessages(page)).map((m) => m.text);
  assert.deepEqual(texts.slice(-2), [`📁 Carpeta base seleccionada: ${await page.textContent('#folder-current-path')}`, '📋 Contexto: 1 archivos indexados']);
});

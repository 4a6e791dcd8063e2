// The tool registry and its executor, without a browser: the agent's endpoints
// are answered by a stand-in fetch that records what the tools send.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { executeTool, PROMPT_TOOLS, TOOLS, toolPromptLine } from '../../public/studio/tools.js';

const realFetch = globalThis.fetch;
afterEach(() => { globalThis.fetch = realFetch; });

const ROOT = '/home/ana/proyecto';

// Answers every request with the given status and body, and records it; the
// project root's question is answered with ROOT while the status is a success.
function agentAnswering(status, body) {
  const sent = [];
  globalThis.fetch = async (url, init = {}) => {
    sent.push({ url, method: init.method ?? 'GET', body: init.body === undefined ? undefined : JSON.parse(init.body) });
    if (url === '/api/fs/home' && status === 200) return Response.json({ current: ROOT, home: '/home/ana', separator: '/' });
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
  };
  return sent;
}

test('the registry gives the prompt its tool lines, in order; the newer tools are not among them', { timeout: 5000 }, () => {
  assert.deepEqual(PROMPT_TOOLS.map(toolPromptLine), [
    '1. list_dir - List files in directory. Parameters: <path> (string, e.g. . or src/)',
    '2. read_file - Read file contents. Parameters: <path> (string)',
    '3. write_file - Overwrite file with new content. Parameters: <path> (string), <content> (string). USE CDATA for content: <content><![CDATA[ code here ]]></content>',
    '4. run_command - Run terminal command. Parameters: <command> (string)',
  ]);
});

test('every tool stands beside a skill of the agent card', { timeout: 5000 }, () => {
  const card = readFileSync(new URL('../../card/agent_card.cpp', import.meta.url), 'utf8');
  // The card is its literal JSON text: each skill is an object with an "id".
  const skillIds = [...card.matchAll(/"id":"([a-z_]+)"/g)].map((match) => match[1]);
  // The card keeps its four skills; every tool is listed under one, and every skill has a tool.
  assert.deepEqual([...new Set(TOOLS.map((tool) => tool.cardSkill))].sort(), skillIds.sort());
  assert.equal(skillIds.length, 4);
  assert.equal(new Set(TOOLS.map((tool) => tool.name)).size, TOOLS.length);
});

test('each tool sends its arguments to its endpoint and turns the reply into a result', { timeout: 5000 }, async () => {
  const cases = [
    // A relative path means the project root, which the agent is asked for first.
    ['list_dir', '', 200, { entries: [{ name: 'a.txt', is_dir: false }, { name: 'src', is_dir: true }] },
      [{ url: '/api/fs/home', method: 'GET' }, { url: '/api/fs/browse?path=%2Fhome%2Fana%2Fproyecto', method: 'GET' }],
      '[\n  "[FILE] a.txt",\n  "[DIR] src"\n]'],
    ['list_dir', '<path>src/../lib</path>', 200, { entries: [] },
      [{ url: '/api/fs/home', method: 'GET' }, { url: '/api/fs/browse?path=%2Fhome%2Fana%2Fproyecto%2Flib', method: 'GET' }], '[]'],
    ['list_dir', '<path>/etc</path>', 200, { entries: [] },
      [{ url: '/api/fs/home', method: 'GET' }, { url: '/api/fs/browse?path=%2Fetc', method: 'GET' }], '[]'],
    ['read_file', '<path> a b.txt </path>', 200, 'texto',
      { url: '/api/fs/read?path=a%20b.txt', method: 'GET' }, 'texto'],
    ['write_file', '<path>x.txt</path><content><![CDATA[ x ]]></content>', 200, '',
      { url: '/api/fs/write', method: 'POST', body: { path: 'x.txt', content: ' x ' } }, 'File written successfully.'],
    // Commands go to the streamed route: output lines, then the exit line.
    ['run_command', '<command>echo hi</command>', 200, '{"output":"h"}\n{"output":"i\\n"}\n{"exit":""}\n',
      { url: '/api/exec/stream', method: 'POST', body: { command: 'echo hi', timeout_s: 0 } }, 'hi\n'],
    ['run_command', '<command>true</command>', 200, '{"exit":""}\n',
      { url: '/api/exec/stream', method: 'POST', body: { command: 'true', timeout_s: 0 } }, 'No output'],
    ['run_command', '<command>exit 3</command>', 200, '{"output":"out\\n"}\n{"exit":"exit status 3"}\n',
      { url: '/api/exec/stream', method: 'POST', body: { command: 'exit 3', timeout_s: 0 } }, 'out\n\nError: exit status 3'],
    ['run_command', '<command>sleep 9</command>', 200, '{"output":"cut"}\n',
      { url: '/api/exec/stream', method: 'POST', body: { command: 'sleep 9', timeout_s: 0 } },
      'Tool execution failed: la salida del comando se cortó antes de terminar'],
  ];
  for (const [name, body, status, reply, request, result] of cases) {
    const sent = agentAnswering(status, reply);
    assert.equal((await executeTool(name, body)).text, result, name);
    assert.deepEqual(sent.map(({ url, method, body: payload }) => (payload === undefined ? { url, method } : { url, method, body: payload })),
      Array.isArray(request) ? request : [request], name);
  }
});

// Callers act on the outcome, not on the text: a write names its file, a failed command is not ok.
test('outcomes say what happened beside the text', { timeout: 5000 }, async () => {
  agentAnswering(200, '');
  assert.deepEqual(await executeTool('write_file', '<path>a/x.txt</path><content>x</content>'),
    { text: 'File written successfully.', ok: true, wrote: 'a/x.txt' });
  agentAnswering(200, '{"output":"no\\n"}\n{"exit":"exit status 1"}\n');
  assert.deepEqual(await executeTool('run_command', '<command>false</command>'), { text: 'no\n\nError: exit status 1', ok: false });
});

test('refusals, failures and unknown names all come back as result texts, and their words reach onFailure', { timeout: 5000 }, async () => {
  const heard = [];
  const context = { onFailure: (message) => heard.push(message) };
  agentAnswering(404, 'No such file');
  assert.deepEqual(await executeTool('read_file', '<path>x</path>', context), { text: 'Error reading file', ok: false });
  assert.deepEqual(await executeTool('write_file', '<path>x</path>', context), { text: 'Error writing file.', ok: false });
  assert.deepEqual(await executeTool('list_dir', '<path>x</path>', context), { text: 'Tool execution failed: No such file', ok: false });
  agentAnswering(500, '');
  assert.equal((await executeTool('run_command', '<command>x</command>', context)).text, 'Tool execution failed: HTTP 500');
  globalThis.fetch = async () => { throw new TypeError('Failed to fetch'); };
  // Nobody at the agent's address: the model is told the agent is gone, not the browser's words.
  const gone = 'el agente no responde (inícialo con ./run.sh)';
  assert.equal((await executeTool('read_file', '<path>x</path>', context)).text, 'Tool execution failed: ' + gone);
  assert.deepEqual(heard, ['No such file', 'No such file', 'No such file', 'HTTP 500', gone]);
  for (const name of ['List_Dir', 'constructor', '__proto__', 'toString', '']) {
    assert.deepEqual(await executeTool(name, ''), { text: 'Error: Unknown tool ' + name, ok: false }, name);
  }
});

// A stand-in agent holding files in memory: read answers their bytes (500 marked
// missing, as the agent answers, when absent), write stores them; search answers a fixed reply.
function agentWithFiles(files, searchReply = null) {
  const sent = [];
  globalThis.fetch = async (url, init = {}) => {
    const body = init.body === undefined ? undefined : JSON.parse(init.body);
    sent.push({ url, method: init.method ?? 'GET', body });
    const path = new URL(url, 'http://x').searchParams.get('path');
    if (url.startsWith('/api/fs/read')) {
      if (!(path in files)) return new Response('open ' + path + ': no such file or directory', { status: 500, headers: { 'X-Vantrel-Failure': 'missing' } });
      return new Response(files[path]);
    }
    if (url === '/api/fs/write') {
      files[body.path] = body.content;
      return new Response('');
    }
    if (url.startsWith('/api/fs/search')) return Response.json(searchReply);
    return new Response('unexpected', { status: 500 });
  };
  return sent;
}

test('edit_file replaces one exact, unique occurrence, or says why it changed nothing', { timeout: 5000 }, async () => {
  const call = (path, oldText, newText) => `<path>${path}</path><old_text><![CDATA[${oldText}]]></old_text><new_text><![CDATA[${newText}]]></new_text>`;
  const cases = [
    // [label, file text, old, new, result, file text after]
    ['one occurrence', 'a\n  b = 1\nc\n', '  b = 1\n', '  b = 2\n  d = 3\n', 'File edited successfully.', 'a\n  b = 2\n  d = 3\nc\n'],
    ['new text empty deletes it', 'keep drop keep', ' drop', '', 'File edited successfully.', 'keep keep'],
    ['none', 'abc', 'x', 'y', /^Error editing file: old_text was not found in f\.txt/, 'abc'],
    ['several', 'x x x', 'x', 'y', /^Error editing file: old_text occurs 3 times in f\.txt; include more/, 'x x x'],
    ['overlapping occurrences count', 'aaa', 'aa', 'b', /occurs 2 times/, 'aaa'],
    ['empty old text', 'abc', '', 'y', /^Error editing file: old_text is empty/, 'abc'],
    ['exact: spaces matter', 'a  b', 'a b', 'c', /not found/, 'a  b'],
  ];
  for (const [label, before, oldText, newText, result, after] of cases) {
    const files = { 'f.txt': before };
    agentWithFiles(files);
    const heard = [];
    const outcome = await executeTool('edit_file', call('f.txt', oldText, newText), { onFailure: (m) => heard.push(m) });
    if (result instanceof RegExp) {
      assert.match(outcome.text, result, label);
      assert.equal(outcome.ok, false, label);
      assert.equal(outcome.wrote, undefined, label);
      assert.equal(heard.length, 1, label);
    } else {
      assert.deepEqual(outcome, { text: result, ok: true, wrote: 'f.txt' }, label);
    }
    assert.equal(files['f.txt'], after, label);
  }
  agentWithFiles({});
  assert.match((await executeTool('edit_file', call('nope.txt', 'a', 'b'))).text, /^Error editing file: no file nope\.txt in the project; use write_file/);
  // Bytes that are not UTF-8 are never written back.
  globalThis.fetch = async (url) => (url.startsWith('/api/fs/read') ? new Response(new Uint8Array([0xff, 0x61])) : new Response('x', { status: 500 }));
  assert.match((await executeTool('edit_file', call('latin1.txt', 'a', 'b'))).text, /not UTF-8 text/);
});

test('search_files asks the search route and lists each hit as path:line: text', { timeout: 5000 }, async () => {
  const hits = { matches: [{ path: 'src/app.js', line: 12, text: 'const x = 1;' }, { path: 'b.txt', line: 1, text: 'x' }], truncated: true, filesSearched: 9 };
  const sent = agentWithFiles({}, hits);
  assert.equal((await executeTool('search_files', '<query> x = </query><path>src</path>')).text,
    'src/app.js:12: const x = 1;\nb.txt:1: x\n(only the first 2 matches are shown; search a narrower path or text)');
  assert.deepEqual(sent.map((request) => request.url), ['/api/fs/search?query=x+%3D&path=src']);
  agentWithFiles({}, { matches: [], truncated: false, filesSearched: 1 });
  assert.equal((await executeTool('search_files', '<query>nada</query>')).text, 'No matches for "nada" (1 file searched).');
  globalThis.fetch = async () => new Response('missing query', { status: 400 });
  assert.deepEqual(await executeTool('search_files', '<query></query>'), { text: 'Error searching files.', ok: false });
});

// The tool registry and its executor, without a browser: the agent's endpoints
// are answered by a stand-in fetch that records what the tools send.
import { afterEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { executeTool, TOOLS, toolPromptLine } from '../../public/studio/tools.js';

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

test('the registry gives the prompt its tool lines, in order', { timeout: 5000 }, () => {
  assert.deepEqual(TOOLS.map(toolPromptLine), [
    '1. list_dir - List files in directory. Parameters: <path> (string, e.g. . or src/)',
    '2. read_file - Read file contents. Parameters: <path> (string)',
    '3. write_file - Overwrite file with new content. Parameters: <path> (string), <content> (string). USE CDATA for content: <content><![CDATA[ code here ]]></content>',
    '4. run_command - Run terminal command. Parameters: <command> (string)',
  ]);
});

test('every tool stands beside a skill of the agent card', { timeout: 5000 }, () => {
  const card = readFileSync(new URL('../../card/agent_card.cpp', import.meta.url), 'utf8');
  const skillIds = [...card.matchAll(/^\s*\{"([a-z_]+)", "[^"]+", "[^"]+"\},$/gm)].map((match) => match[1]);
  assert.deepEqual(TOOLS.map((tool) => tool.cardSkill).sort(), skillIds.sort());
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
  assert.equal((await executeTool('read_file', '<path>x</path>', context)).text, 'Tool execution failed: Failed to fetch');
  assert.deepEqual(heard, ['No such file', 'No such file', 'No such file', 'HTTP 500', 'Failed to fetch']);
  for (const name of ['List_Dir', 'constructor', '__proto__', 'toString', '']) {
    assert.deepEqual(await executeTool(name, ''), { text: 'Error: Unknown tool ' + name, ok: false }, name);
  }
});

// The agent client over a connection of its own (as the tree's worker makes one):
// the fetch handed in is the one used, the token goes with each request, and the
// agent's refusal or silence comes back as the page's own errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AgentError, AgentUnreachable, makeAgentConnection, openTreeReply } from '../../public/studio/agent-api.js';

function recording(answer) {
  const seen = [];
  const heard = [];
  const connection = makeAgentConnection({
    token: 't0k',
    fetch: async (path, init) => {
      seen.push({ path, token: new Headers(init.headers).get('X-Vantrel-Token') });
      return answer();
    },
    onReached: () => heard.push('reached'),
    onUnreachable: () => heard.push('unreachable'),
  });
  return { connection, seen, heard };
}

test('the tree through a connection of its own', { timeout: 5000 }, async () => {
  const cases = [
    ['answered', { hidden: false }, () => new Response('[]'), '/api/fs/tree', null, ['reached']],
    ['answered, with hidden names', { hidden: true }, () => new Response('[]'), '/api/fs/tree?hidden=1', null, ['reached']],
    ['refused', {}, () => new Response('  no such root\n', { status: 400 }), '/api/fs/tree',
      (error) => error instanceof AgentError && error.status === 400 && error.message === 'no such root', ['reached']],
    ['refused without a text', {}, () => new Response('', { status: 503 }), '/api/fs/tree',
      (error) => error instanceof AgentError && error.message === 'HTTP 503', ['reached']],
    ['nobody answers', {}, () => { throw new TypeError('Failed to fetch'); }, '/api/fs/tree',
      (error) => error instanceof AgentUnreachable, ['unreachable']],
  ];
  for (const [name, request, answer, path, failure, heardExpected] of cases) {
    const { connection, seen, heard } = recording(answer);
    const outcome = openTreeReply(request, connection);
    if (failure) await assert.rejects(outcome, failure, name);
    else assert.equal(await (await outcome).text(), '[]', name);
    assert.deepEqual(seen, [{ path, token: 't0k' }], name);
    assert.deepEqual(heard, heardExpected, name);
  }
});

test('a connection without a token sends none', { timeout: 5000 }, async () => {
  let token;
  const connection = makeAgentConnection({ fetch: async (path, init) => { token = new Headers(init.headers).get('X-Vantrel-Token'); return new Response('[]'); } });
  await openTreeReply({}, connection);
  assert.equal(token, null);
});

// Both loopback addresses are the agent's: a browser that tries [::1] first for
// "localhost" reaches the agent, and a program already on either address means the
// port is taken (the agent ends with status 1 rather than share the name).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startAgent, tempDir } from '../http/agent.mjs';

function askOn(host, hostHeader) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(8080, host);
    const received = [];
    socket.setTimeout(5000, () => socket.destroy(new Error(`no reply on ${host}`)));
    socket.on('data', (d) => received.push(d));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(received).toString('latin1')));
    socket.on('connect', () => socket.end(`GET /api/fs/home HTTP/1.1\r\nHost: ${hostHeader}\r\nConnection: close\r\n\r\n`));
  });
}

function occupy(host) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((socket) => socket.destroy());
    server.once('error', reject);
    server.listen(8080, host, () => resolve(server));
  });
}

test('the agent answers on [::1]:8080 as on 127.0.0.1:8080', { timeout: 30000 }, async () => {
  const agent = await startAgent({ args: [tempDir()] });
  try {
    assert.match(await askOn('::1', '[::1]:8080'), /^HTTP\/1\.1 200 /);
    assert.match(await askOn('::1', 'localhost:8080'), /^HTTP\/1\.1 200 /);
    assert.match(await askOn('127.0.0.1', 'localhost:8080'), /^HTTP\/1\.1 200 /);
  } finally {
    await agent.stop();
  }
});

test('either loopback address taken is the port taken: the fatal line and status 1', { timeout: 30000 }, async () => {
  for (const [host, shown] of [['::1', '[::1]:8080'], ['127.0.0.1', '127.0.0.1:8080']]) {
    const squatter = await occupy(host);
    try {
      const agent = await startAgent({ args: [tempDir()], wait: false });
      const { code } = await agent.exited;
      assert.equal(code, 1, host);
      assert.match(agent.stderr(), new RegExp(`^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d listen tcp ${shown.replace(/[[\]]/g, '\\$&')}: bind: Address already in use\\n$`, 'm'), agent.stderr());
      assert.match(agent.stdout(), /🚀 Server running at http:\/\/localhost:8080/);
      await agent.stop();
    } finally {
      await new Promise((r) => squatter.close(r));
    }
  }
});

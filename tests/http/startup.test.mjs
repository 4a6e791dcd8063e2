// Start-up: project root from the command line, the folder the studio opens, banners, log lines, fatal exits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { join } from 'node:path';
import { startAgent, call, post, tempDir, WINDOWS } from './agent.mjs';

const stamp = /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /;

async function rootReported(agent) {
  const home = JSON.parse((await call('/api/fs/home')).text);
  return home.current;
}

test('project root from the first argument; a quorven:// link only asks for its folder', async (t) => {
  const project = tempDir('vantrel-project-');
  const asked = (folder) => `🔗 A quorven:// link asks to open ${folder}; the studio asks you first\n`;
  const refused = /^Refused quorven:\/\/ link: .* is a network share or device path$/;
  // root: the agent's root (from its home); folder and fromLink: what /api/start-folder says.
  const cases = [
    { label: 'no argument gives the home folder', args: [], root: (home) => home, folder: null },
    { label: 'a folder is taken as it is', args: [project], root: () => project, folder: project },
    { label: 'a second argument is ignored', args: [project, '/elsewhere'], root: () => project, folder: project },
    {
      label: 'a quorven:// link names the folder in its query: the root stays home until the studio asks',
      args: [`quorven://open?path=${encodeURIComponent(project)}`], root: (home) => home, folder: project, fromLink: true,
      printed: asked(project),
    },
    {
      label: 'the Windows example decodes to backslashes',
      args: ['quorven://open?path=C%3A%5Cwork%5Cdemo'], root: (home) => home, folder: 'C:\\work\\demo', fromLink: true,
      printed: asked('C:\\work\\demo'),
    },
    {
      label: 'a link to / never starts on /', args: ['quorven://open?path=%2F'], root: (home) => home, folder: '/',
      fromLink: true, printed: asked('/'),
    },
    {
      label: 'a line break in a link\'s path cannot forge a console line',
      args: [`quorven://open?path=${encodeURIComponent('/tmp/p\n🔑 Open the studio at http://evil.example/#token=x')}`],
      root: (home) => home, folder: '/tmp/p\n🔑 Open the studio at http://evil.example/#token=x', fromLink: true,
      printed: asked('/tmp/p\\n🔑 Open the studio at http://evil.example/#token=x'),
    },
    { label: 'a link without a query falls back to home', args: ['quorven://open'], root: (home) => home, folder: null },
    { label: 'a bad escape is logged and falls back to home', args: ['quorven://%zz'], root: (home) => home, folder: null, logs: /^Invalid URI:/ },
    ...['\\\\host\\share', '//host/share', '\\\\?\\C:\\Users', '\\\\.\\pipe\\x', '\\/host/share'].map((path) => ({
      label: `a share or device path from a link is refused: ${path}`, args: [`quorven://open?path=${encodeURIComponent(path)}`],
      root: (home) => home, folder: null, logs: refused,
    })),
    {
      label: 'the scheme is compared with its letter case',
      args: ['QUORVEN://open?path=x'], root: () => 'QUORVEN://open?path=x', folder: 'QUORVEN://open?path=x',
    },
  ];
  for (const c of cases) {
    await t.test(c.label, async () => {
      const agent = await startAgent({ args: c.args });
      try {
        const expected = c.root(agent.home);
        assert.equal(await rootReported(agent), expected);
        // The studio opens the folder the agent was started with, and asks first for a link's.
        assert.deepEqual(JSON.parse((await call('/api/start-folder')).text),
          { folder: c.folder, fromLink: c.fromLink ?? false, rootChangesFromPrograms: 0 });
        assert.equal(
          agent.stdout(),
          `🦊 TALVOR Vantrel starting in: ${expected}\n${c.printed ?? ''}🚀 Server running at http://localhost:8080\n`,
        );
        if (c.logs) {
          const line = agent.stderr().split('\n')[0];
          assert.match(line, stamp);
          assert.match(line.replace(stamp, ''), c.logs);
        } else {
          assert.equal(agent.stderr(), '');
        }
      } finally {
        await agent.stop();
      }
    });
  }
});

test('root changes by a program outside any page are counted for the pages to follow; the studio\'s own are not', async () => {
  const agent = await startAgent();
  try {
    const counted = async () => JSON.parse((await call('/api/start-folder')).text).rootChangesFromPrograms;
    const folder = tempDir('vantrel-switched-');
    assert.equal(await counted(), 0);
    assert.equal((await post('/api/fs/chdir', { path: folder }, { Origin: 'http://localhost:8080' })).status, 200);
    assert.equal(await counted(), 0, 'a page\'s own change');
    assert.equal((await post('/api/fs/chdir', { path: folder })).status, 200);
    assert.equal(await counted(), 1, 'a program\'s change');
    assert.equal((await post('/api/fs/chdir', { path: join(folder, 'nothing-here') })).status, 400);
    assert.equal(await counted(), 1, 'a refused change');
  } finally {
    await agent.stop();
  }
});

test('without HOME the working folder is the root', { skip: WINDOWS && 'USERPROFILE is always set under Wine' }, async () => {
  const folder = tempDir('vantrel-cwd-');
  const agent = await startAgent({ env: { HOME: '', USERPROFILE: '' }, cwd: folder });
  try {
    assert.equal(await rootReported(agent), folder);
  } finally {
    await agent.stop();
  }
});

test('port 8080 taken: both banners, a fatal log line, exit status 1', async () => {
  const blocker = net.createServer();
  await new Promise((resolve) => blocker.listen(8080, '127.0.0.1', resolve));
  try {
    const agent = await startAgent({ wait: false });
    const { code } = await agent.exited;
    assert.equal(code, 1);
    assert.match(agent.stdout(), /🦊 TALVOR Vantrel starting in: .*\n🚀 Server running at http:\/\/localhost:8080\n$/);
    assert.match(agent.stderr(), stamp);
    assert.match(agent.stderr(), /listen tcp 127\.0\.0\.1:8080: bind: /);
    await agent.stop();
  } finally {
    blocker.close();
  }
});

test('a browser opener that cannot start is logged and the agent keeps serving',
  { skip: WINDOWS && 'Wine sets the Windows PATH from its own registry, so rundll32 cannot be taken off it' }, async () => {
    const emptyPath = tempDir('vantrel-nopath-');
    const agent = await startAgent({ env: { QUORVEN_NO_BROWSER: '', PATH: emptyPath } });
    try {
      for (let i = 0; i < 100 && !agent.stderr().includes('Failed'); i++) await new Promise((r) => setTimeout(r, 20));
      assert.match(agent.stderr(), stamp);
      assert.ok(
        agent.stderr().includes('Failed to open browser, please navigate to http://localhost:8080 manually.\n'),
        agent.stderr(),
      );
      assert.equal((await call('/api/fs/home')).status, 200);
    } finally {
      await agent.stop();
    }
  });

// Agents stopped the moment they have answered, each followed by a new one: the new
// agent's first request must reach the new agent (under Wine a stopped agent's kept
// connection can stay open for good, and a request sent on it is never answered).
test('each new agent answers its first request, right after the last one answered and stopped', async () => {
  for (let round = 0; round < 10; round++) {
    const agent = await startAgent();
    try {
      assert.equal((await call('/api/fs/home')).status, 200, `agent ${round + 1}`);
    } finally {
      await agent.stop();
    }
  }
});

// Where the agent's secrets could reach another account of the machine: the opener's
// command line (any account reads /proc/<pid>/cmdline), a command's environment (and
// its output, which the assistant sends to the model), a command's script file while
// it runs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startAgent, post, tempDir, waitFor } from '../http/agent.mjs';

const TOKEN = 'secreto-de-la-prueba-0123456789';
// The model server's key, meant for the bridge: a shell that starts both gives it to the agent too.
const MODEL_KEY = 'clave-del-modelo-9876543210';
let agent;
after(() => agent?.stop());

test('token mode with the browser opener: the token is on no command line and in no command', { timeout: 30000 }, async (t) => {
  // An opener that notes the arguments it was given, as any account could see them.
  const bin = tempDir('vantrel-opener-');
  const noted = join(bin, 'arguments');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${noted}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const project = tempDir('vantrel-secrets-');
  agent = await startAgent({
    args: [project],
    env: { QUORVEN_TOKEN: TOKEN, VANTREL_LLM_KEY: MODEL_KEY, QUORVEN_NO_BROWSER: '', PATH: `${bin}:${process.env.PATH}` },
  });
  await waitFor(() => existsSync(noted), 'the opener to be started');
  const withToken = (command) => post('/api/exec/run', { command }, { 'X-Vantrel-Token': TOKEN });

  const cases = [
    {
      label: "the opener's arguments",
      check: async () => {
        const argument = readFileSync(noted, 'utf8').trim();
        assert.ok(!argument.includes(TOKEN), argument);
        // It is a page only this account can read, which sends the browser on to the tokened address.
        assert.match(argument, /^file:\/\//);
        const page = argument.slice('file://'.length);
        assert.equal(statSync(page).mode & 0o777, 0o600);
        assert.equal(statSync(join(page, '..')).mode & 0o777, 0o700);
        assert.ok(readFileSync(page, 'utf8').includes(`http://localhost:8080/#token=${TOKEN}`));
      },
    },
    {
      label: "a command's environment",
      check: async () => {
        const output = JSON.parse((await withToken('env')).text).output;
        assert.ok(output.includes('PATH='), output);
        assert.ok(!output.includes(TOKEN), 'the token is in the environment of commands');
        assert.ok(!output.includes(MODEL_KEY), "the model server's key is in the environment of commands");
      },
    },
    {
      label: "the running command's script",
      check: async () => {
        const output = JSON.parse((await withToken('stat -c %a "$0"')).text).output;
        assert.equal(output, '700\n');
      },
    },
  ];
  for (const c of cases) await t.test(c.label, c.check);
});

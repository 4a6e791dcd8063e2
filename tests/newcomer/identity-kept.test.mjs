// The local identity emulator as ./run.sh starts and stops it (scripts/start-services.sh):
// an account made in one run is there in the next, and its refresh token still signs
// in, so a restart does not sign the user out. Ports 9099 and 9098 are fixed: this
// runs in the newcomer lane's network namespace.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const REPO = new URL('../../', import.meta.url).pathname;
const EMULATOR = 'http://127.0.0.1:9098';
const FRONT = 'http://127.0.0.1:9099';
const work = mkdtempSync(join(tmpdir(), 'vantrel-identity-kept-'));
after(() => rmSync(work, { recursive: true, force: true }));

// A build folder whose page settings name no identity project, as a development build's.
const build = join(work, 'build');
mkdirSync(join(build, 'page-settings'), { recursive: true });
writeFileSync(join(build, 'page-settings', 'settings.js'), 'window.vantrelSettings = { firebaseConfig: { apiKey: "" } };\n');
const home = join(work, 'home');
mkdirSync(home);

// Starts the emulator as ./run.sh does, and stops it as Ctrl+C does once told to (a line on stdin).
function emulatorRun() {
  const script = `here='${REPO}'; build='${build}'; . "$here/scripts/start-services.sh"
    start_identity_emulator; wait_for_identity_emulator || exit 1; echo ready; read line; stop_services; echo stopped`;
  const proc = spawn('sh', ['-c', script], { env: { ...process.env, HOME: home, XDG_DATA_HOME: '' }, stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  proc.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  const printed = (text, limitMs) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${text}" within ${limitMs / 1000} s: ${out}`)), limitMs);
    const check = () => { if (out.includes(text)) { clearTimeout(timer); resolve(); } else setTimeout(check, 100); };
    check();
  });
  return {
    ready: () => printed('ready', 120000),
    async stop() {
      proc.stdin.end('\n');
      await printed('stopped', 30000);
    },
    kill: () => proc.kill('SIGKILL'),
  };
}

async function identity(path, body, base = EMULATOR) {
  const reply = await fetch(`${base}/${path}?key=demo-vantrel-key`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    signal: AbortSignal.timeout(10000),
  });
  return { status: reply.status, json: await reply.json() };
}

test('an account and its sign-in outlive a restart of the emulator', { timeout: 300000 }, async () => {
  const first = emulatorRun();
  let refreshToken;
  let idToken;
  try {
    await first.ready();
    const made = await identity('identitytoolkit.googleapis.com/v1/accounts:signUp',
      { email: 'sigue@example.com', password: 'secreto-123', returnSecureToken: true });
    assert.equal(made.status, 200, JSON.stringify(made.json));
    refreshToken = made.json.refreshToken;
    idToken = made.json.idToken;
    await first.stop();
  } finally {
    first.kill();
  }
  assert.ok(existsSync(join(home, '.local/share/vantrel/identity-emulator/auth_export/accounts.json')), 'the accounts were written');

  const second = emulatorRun();
  try {
    await second.ready();
    // The page asks through the front with the token it kept: it stays signed in.
    const looked = await identity('identitytoolkit.googleapis.com/v1/accounts:lookup', { idToken }, FRONT);
    assert.equal(looked.status, 200, JSON.stringify(looked.json));
    assert.equal(looked.json.users[0].email, 'sigue@example.com');
    const signedIn = await identity('securetoken.googleapis.com/v1/token', { grant_type: 'refresh_token', refresh_token: refreshToken });
    assert.equal(signedIn.status, 200, JSON.stringify(signedIn.json));
    const again = await identity('identitytoolkit.googleapis.com/v1/accounts:signInWithPassword',
      { email: 'sigue@example.com', password: 'secreto-123', returnSecureToken: true });
    assert.equal(again.status, 200, JSON.stringify(again.json));
    await second.stop();
  } finally {
    second.kill();
  }
});

// The build refuses a studio-library folder that lacks a library, naming what is
// missing, instead of building a studio that cannot load its editor or sign in; a
// configure by hand brings the libraries itself, or stops saying what to run.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const REPO = new URL('../../', import.meta.url).pathname;
const LIBRARIES = ['monaco-editor/min/vs/loader.js', 'firebase/firebase-app.js', 'firebase/firebase-auth.js',
  'marked/marked.min.js', 'dompurify/purify.min.js', 'inter/inter.css'];

// A folder of empty stand-ins: configuring only looks for the files.
function vendorFolder(root, leaveOut) {
  const dir = join(root, 'vendor with space');
  for (const file of LIBRARIES.filter((f) => !leaveOut.includes(f))) {
    mkdirSync(dirname(join(dir, file)), { recursive: true });
    writeFileSync(join(dir, file), '');
  }
  return dir;
}

test('configuring with a studio-library folder', async (t) => {
  const cases = [
    { name: 'complete', leaveOut: [], fails: false },
    { name: 'without the font', leaveOut: ['inter/inter.css'], fails: true },
    { name: 'without the sign-in bundles', leaveOut: ['firebase/firebase-app.js', 'firebase/firebase-auth.js'], fails: true },
    { name: 'an empty folder', leaveOut: LIBRARIES, fails: true },
  ];
  for (const { name, leaveOut, fails } of cases) {
    await t.test(name, () => {
      const root = mkdtempSync(join(tmpdir(), 'vantrel-vendor-check-'));
      try {
        const vendor = vendorFolder(root, leaveOut);
        const result = spawnSync('cmake', ['-S', REPO, '-B', join(root, 'build'), '-DVANTREL_TESTS=OFF',
          `-DVANTREL_VENDOR_DIR=${vendor}`], { encoding: 'utf8', timeout: 120000 });
        assert.equal(result.error, undefined, 'cmake ran within its time limit');
        const output = result.stdout + result.stderr;
        // CMake wraps long messages; compare with the line breaks taken out.
        const message = output.replace(/\s+/g, ' ');
        assert.equal(result.status !== 0, fails, output);
        for (const file of LIBRARIES) {
          assert.equal(message.includes(file), leaveOut.includes(file), `${file} named: ${output}`);
        }
      } finally {
        rmSync(root, { recursive: true, force: true });
      }
    });
  }
});

// The checkout's tracked files as they are now, without node_modules or any build.
function bareCheckout(root) {
  const dest = join(root, 'checkout');
  mkdirSync(dest);
  execSync(`git ls-files -z | tar --null -T - -cf - | tar -xf - -C '${dest}'`, { cwd: REPO, timeout: 60000 });
  return dest;
}

test('a plain configure brings the studio\'s libraries itself, or says what to run', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'vantrel-vendor-plain-'));
  let builds = 0;
  const configure = (source, ...extra) => {
    const result = spawnSync('cmake', ['-S', source, '-B', join(root, `build-${builds++}`), '-DVANTREL_TESTS=OFF', ...extra],
      { encoding: 'utf8', timeout: 120000 });
    assert.equal(result.error, undefined, 'cmake ran within its time limit');
    return { status: result.status, output: (result.stdout + result.stderr).replace(/\s+/g, ' ') };
  };
  try {
    await t.test('with the npm packages installed, they are copied into the build folder', () => {
      const { status, output } = configure(REPO);
      assert.equal(status, 0, output);
      for (const file of LIBRARIES) assert.ok(existsSync(join(root, 'build-0', 'vendor', file)), file);
    });
    const bare = bareCheckout(root);
    await t.test('without them, the configure stops and names what to run', () => {
      const { status, output } = configure(bare);
      assert.notEqual(status, 0, output);
      assert.match(output, /The studio's libraries .* come from npm/);
      assert.match(output, /Run scripts\/build\.sh .*, or run scripts\/ensure-npm\.sh and configure again/);
    });
    await t.test('an agent without them only when asked for by name', () => {
      const { status, output } = configure(bare, '-DVANTREL_WITHOUT_STUDIO_LIBRARIES=ON');
      assert.equal(status, 0, output);
    });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});

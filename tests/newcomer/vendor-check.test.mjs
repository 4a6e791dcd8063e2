// The build refuses a studio-library folder that lacks a library, naming what is
// missing, instead of building a studio that cannot load its editor or sign in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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

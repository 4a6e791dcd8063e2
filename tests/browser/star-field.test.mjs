// The star field behind the studio moves only while someone can see it: a hidden
// page draws nothing, and a user who asks for less motion gets still stars.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStudio } from './harness.mjs';

let studio;
let page;

before(async () => {
  studio = await openStudio();
  page = studio.page;
});

after(async () => {
  await studio?.close();
});

// Whether the canvas changed over `ms`, and whether it shows any star at all.
async function canvasOver(ms) {
  const first = await page.evaluate(() => document.getElementById('virko-canvas').toDataURL());
  await page.waitForTimeout(ms);
  return page.evaluate((before) => {
    const canvas = document.getElementById('virko-canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = false;
    for (let i = 3; i < pixels.length && !lit; i += 4) lit = pixels[i] > 0;
    return { moved: canvas.toDataURL() !== before, lit };
  }, first);
}

// The page as a browser leaves it in a background tab.
const setHidden = (hidden) => page.evaluate((value) => {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (value ? 'hidden' : 'visible') });
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => value });
  document.dispatchEvent(new Event('visibilitychange'));
}, hidden);

test('the stars move while the page shows, and stop while it is hidden', async () => {
  assert.deepEqual(await canvasOver(400), { moved: true, lit: true });
  await setHidden(true);
  assert.equal((await canvasOver(600)).moved, false);
  await setHidden(false);
  assert.equal((await canvasOver(400)).moved, true);
});

test('less motion asked for: the stars stay still, drawn once, and move again when it is lifted', async () => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.waitForTimeout(100);
  assert.deepEqual(await canvasOver(600), { moved: false, lit: true });
  // The welcome's picture does not float either.
  assert.equal(await page.locator('.empty-state-content img').evaluate((img) => getComputedStyle(img).animationName), 'none');
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  assert.equal((await canvasOver(400)).moved, true);
});

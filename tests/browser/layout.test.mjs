// Keyboard and layout habits: Esc closes the dialogs; the sidebar, the chat and
// the editor/preview split follow a drag and keep their sizes; on a small window
// the editor keeps room beside the preview.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, assertReachable, click, editorReady, openStudio, reachStudioModules, tempDir } from './harness.mjs';

let studio;
let page;
let root;

before(async () => {
  root = tempDir('vantrel-layout-');
  writeFileSync(join(root, 'index.html'), '<h1>hola</h1>\n');
  studio = await openStudio({ root, openAtStart: true });
  page = studio.page;
  await page.evaluate(() => localStorage.removeItem('vantrel.layout'));
  await page.setViewportSize({ width: 1024, height: 700 });
  await editorReady(page);
  await reachStudioModules(page);
  await page.evaluate(() => loadFile('index.html'));
  await page.locator('#preview-container').waitFor();
});

after(async () => {
  await studio?.close();
  rmSync(root, { recursive: true, force: true });
});

const widthOf = (selector) => page.locator(selector).evaluate((element) => element.getBoundingClientRect().width);

async function drag(selector, dx) {
  const box = await page.locator(selector).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + dx / 2, y);
  await page.mouse.move(x + dx, y);
  await page.mouse.up();
}

test('at 1024×700 the editor beside the preview keeps room for code', async () => {
  const editor = await widthOf('#editor-container');
  assert.ok(editor >= 400, 'the editor is ' + editor + ' px wide');
  assert.ok(await widthOf('#preview-container') > 0, 'the preview is still shown');
});

test('the sidebar, the chat and the split follow a drag, and keep their sizes after a reload', async () => {
  const rightOf = (selector) => page.locator(selector).evaluate((element) => element.getBoundingClientRect().right);
  const split = await rightOf('#editor-container');
  await drag('#resize-preview', 50);
  assert.ok(Math.abs(await rightOf('#editor-container') - split - 50) <= 3, 'the split follows the pointer');

  const before = { sidebar: await widthOf('.sidebar'), chat: await widthOf('.ai-panel') };
  await drag('#resize-sidebar', 40);
  await drag('#resize-chat', 30);
  const after = { sidebar: await widthOf('.sidebar'), chat: await widthOf('.ai-panel') };
  assert.ok(Math.abs(after.sidebar - before.sidebar - 40) <= 2, JSON.stringify({ before, after }));
  assert.ok(Math.abs(before.chat - after.chat - 30) <= 2, JSON.stringify({ before, after }));
  const share = await page.evaluate(() => getComputedStyle(document.getElementById('workspace-panes')).getPropertyValue('--editor-share'));

  await page.reload();
  await studio.signIn();
  await editorReady(page);
  assert.equal(await widthOf('.sidebar'), after.sidebar);
  assert.equal(await widthOf('.ai-panel'), after.chat);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('workspace-panes')).getPropertyValue('--editor-share')), share);
});

test('Esc closes the folder picker, the diff review and the close question', async () => {
  await click(page.locator('#btn-open-folder'));
  await page.locator('#folder-picker-modal').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#folder-picker-modal').waitFor({ state: 'hidden' });

  const review = page.evaluate(async () => {
    const { confirmInDiffView } = await import('/studio/apply-diff.js');
    return confirmInDiffView('a\n', 'b\n', 'review');
  });
  await page.locator('#apply-diff-modal').waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await review, false);
  assert.equal(await page.locator('#apply-diff-modal').count(), 0);

  await page.evaluate(async () => {
    await loadFile('index.html');
    editor.setValue('<h1>cambio</h1>\n');
  });
  await page.locator('#tab-bar .tab.dirty').waitFor();
  await click(page.locator('#tab-bar .tab .tab-close'));
  await page.locator('.choice-dialog').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.choice-dialog').waitFor({ state: 'detached' });
  assert.equal(await page.locator('#tab-bar .tab').count(), 1);
});

test('the kept sizes are shares of the window: a narrower one narrows the columns, and the editor keeps 400 px beside the preview', async () => {
  await page.evaluate(() => localStorage.removeItem('vantrel.layout'));
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.reload();
  await studio.signIn();
  await editorReady(page);
  await page.evaluate(() => loadFile('index.html'));
  await page.locator('#preview-container').waitFor();
  await drag('#resize-sidebar', 80);
  await drag('#resize-chat', -150);
  const wide = { sidebar: await widthOf('.sidebar'), chat: await widthOf('.ai-panel') };
  assert.ok(wide.sidebar > 280 && wide.chat > 430, JSON.stringify(wide));

  // The page lays out again on its resize event, a frame after the window changed.
  const resize = async (size) => {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  };
  // Room enough: each column keeps its share.
  await resize({ width: 1280, height: 800 });
  const scaled = { sidebar: await widthOf('.sidebar'), chat: await widthOf('.ai-panel') };
  assert.ok(Math.abs(scaled.sidebar - wide.sidebar * 1280 / 1440) <= 2, JSON.stringify({ wide, scaled }));
  assert.ok(Math.abs(scaled.chat - wide.chat * 1280 / 1440) <= 2, JSON.stringify({ wide, scaled }));

  // Too narrow for those shares: the columns give way, not the editor.
  await resize({ width: 1024, height: 700 });
  const editor = await widthOf('#editor-container');
  assert.ok(editor >= 400, 'the editor is ' + editor + ' px wide');
  assert.ok(await widthOf('#preview-container') >= 130, 'the preview is still shown');
  assert.ok(await widthOf('.sidebar') >= 140 && await widthOf('.ai-panel') >= 220);
  await page.screenshot({ path: join(ARTIFACTS, 'layout-kept-1024x700.png') });

  // And back: the sizes the user chose.
  await resize({ width: 1440, height: 900 });
  assert.ok(Math.abs(await widthOf('.sidebar') - wide.sidebar) <= 1);
  assert.ok(Math.abs(await widthOf('.ai-panel') - wide.chat) <= 1);
  await page.screenshot({ path: join(ARTIFACTS, 'layout-kept-1440x900.png') });
});

// The settings panel has grown past what a short window holds: open, it scrolls
// within itself (its title stays in place to close it) and the chat keeps its input
// and its buttons inside the window.
test('with ⚙️ Ajustes open, the chat and every control of the panel stay in reach', async () => {
  const summary = page.locator('.assistant-settings summary');
  const header = page.locator('.ai-panel .panel-header');
  for (const size of [{ width: 1440, height: 900 }, { width: 1400, height: 860 }, { width: 1024, height: 700 }]) {
    await page.setViewportSize(size);
    await click(summary);
    await page.locator('#model-server-save').waitFor();
    await assertReachable(page.locator('#chat-input'));
    await assertReachable(page.locator('#btn-send'));
    // Stop takes its place in this row while a run goes on.
    const row = await page.locator('.chat-actions').boundingBox();
    assert.ok(row.y >= 0 && row.y + row.height <= size.height + 1, JSON.stringify({ size, row }));
    await page.screenshot({ path: join(ARTIFACTS, `settings-open-${size.width}x${size.height}.png`) });

    // A person reaches the rest by scrolling the panel with the wheel, top to bottom.
    const controls = page.locator('.assistant-settings :is(input, select, button):visible');
    const count = await controls.count();
    assert.ok(count >= 10, `${count} controls in the panel`);
    const box = await header.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 8);
    for (let index = 0; index < count; index += 1) {
      const control = controls.nth(index);
      for (let turns = 0; turns < 20 && !await insideOf(control, header); turns += 1) {
        await page.mouse.wheel(0, 80);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      }
      await assertReachable(control);
    }
    await assertReachable(page.locator('#btn-send'));
    await click(summary);
    await page.locator('#model-server-save').waitFor({ state: 'hidden' });
  }
});

// Whether the control lies wholly inside the scrolling box and the window.
async function insideOf(control, box) {
  return control.evaluate((element, around) => {
    const own = element.getBoundingClientRect();
    const port = around.getBoundingClientRect();
    return own.top >= Math.max(port.top, 0) - 1 && own.bottom <= Math.min(port.bottom, innerHeight) + 1;
  }, await box.elementHandle());
}

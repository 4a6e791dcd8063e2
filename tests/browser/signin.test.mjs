// Sign-in through the identity emulator's popup, the account bar and the balance
// service's replies. Runs in fresh browser profiles: these tests are about sign-in.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openStudio } from './harness.mjs';

let studio;
let page;

before(async () => {
  studio = await openStudio({ signIn: false, fresh: true, account: { email: 'ana.ruiz@example.com', name: '' } });
  page = studio.page;
});

after(async () => {
  await studio?.close();
});

const statusLine = () => page.textContent('#lumra-auth-overlay .lumra-content p');

test('signed out: one button; a closed popup offers a retry; then the popup signs in', async () => {
  const button = page.locator('#lumra-login-btn');
  await button.waitFor();
  assert.equal(await statusLine(), 'Inicia sesión para conectar tu agente');
  assert.equal(await button.textContent(), '✨ Iniciar con Google');
  assert.equal(await page.locator('#lumra-login-btn').count(), 1);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('app-shell')).pointerEvents), 'none');

  const popupOpened = page.waitForEvent('popup');
  // Seen above; the overlay's content floats (an endless animation), so it is never
  // still enough for the driver's plain click.
  await button.click({ force: true });
  const popup = await popupOpened;
  assert.equal(await button.textContent(), 'Conectando...');
  assert.equal(await button.isDisabled(), true);
  await popup.close();
  await page.locator('#lumra-login-btn', { hasText: '✨ Reintentar' }).waitFor({ timeout: 30000 });
  assert.equal(await button.isDisabled(), false);

  await studio.signIn();
  assert.equal(await statusLine(), '✨ LUMRA — Sesión activa');
  assert.equal(await page.textContent('#nav-user-name'), 'ana.ruiz');
  assert.equal(await page.textContent('#nav-user-email'), 'ana.ruiz@example.com');
  assert.equal(await page.textContent('#nav-user-avatar'), 'A');
  await page.waitForFunction(() => typeof window.talvorToken === 'string' && window.talvorToken.length > 0);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('app-shell')).opacity === '1');
  assert.deepEqual(studio.balance.asked, ['ana.ruiz@example.com']);
});

test('a restored sign-in never shows the button', async () => {
  await page.reload();
  await page.locator('#lumra-auth-overlay').waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#lumra-login-btn').count(), 0);
  assert.equal(await page.textContent('#nav-user-name'), 'ana.ruiz');
});

test('balance replies', async () => {
  const cases = [
    [{ json: { balance: 12.5 } }, '$12.5 MXN'],
    [{ json: { balance: '15.50' } }, '$15.50 MXN'],
    [{ json: { balance: 0 } }, '$0.00 MXN'],
    [{ json: {} }, '$0.00 MXN'],
    [{ status: 404, body: 'no such account' }, '$—'],
    [{ status: 200, body: 'not json' }, '$0.00 MXN'],
    ['no-answer', '$0.00 MXN'],
  ];
  for (const [reply, expected] of cases) {
    studio.balance.setReply(reply);
    const settled = page.waitForEvent(reply === 'no-answer' ? 'requestfailed' : 'requestfinished',
      (request) => request.url().includes('/api/balance'));
    await page.reload();
    await settled;
    await page.waitForFunction((text) => document.getElementById('balance-amount').textContent === text ||
      text === '$—', expected);
    // The page handles the reply in a task of its own after the request ends.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.equal(await page.textContent('#balance-amount'), expected, JSON.stringify(reply));
  }
});

test('a display name that starts in lower case gives an upper-case avatar letter', async () => {
  await studio.close();
  studio = null;
  const other = await openStudio({ fresh: true, account: { email: 'bruno@example.com', name: 'bruno díaz' } });
  try {
    assert.equal(await other.page.textContent('#nav-user-name'), 'bruno díaz');
    assert.equal(await other.page.textContent('#nav-user-avatar'), 'B');
  } finally {
    await other.close();
  }
});

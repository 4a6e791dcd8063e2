// The scripted landing run: five steps without the orchestrator while no token
// is held, real tool effects, and the shown balance lowered step by step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempDir } from './harness.mjs';
import {
  chatMessages, dropToken, freshPage, history, letAssistantGoAhead, recordThinking, sendAndWait, setProjectRoot, studioForFile, toolCall,
} from './assistant-helpers.mjs';

const studio = studioForFile();

// Records every text and colour the amount takes.
async function watchBalance(page) {
  await page.evaluate(() => {
    const amount = document.getElementById('balance-amount');
    window.balanceSeen = { texts: [], colours: [] };
    new MutationObserver(() => {
      const seen = window.balanceSeen;
      if (seen.texts.at(-1) !== amount.textContent) seen.texts.push(amount.textContent);
      if (seen.colours.at(-1) !== amount.style.color) seen.colours.push(amount.style.color);
    }).observe(amount, { childList: true, characterData: true, subtree: true, attributes: true });
  });
}

async function waitForBalance(page) {
  await page.waitForFunction(() => document.getElementById('balance-amount').textContent !== '$—', null, { timeout: 30000 });
}

test('"Landing" without a token: five scripted steps, the sample page written, the balance lowered by 0.05', async () => {
  const page = await freshPage(studio, { token: false });
  const root = tempDir('vantrel-landing-');
  writeFileSync(join(root, 'index.html'), '<p>vieja</p>\n');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  await waitForBalance(page);
  assert.equal(await page.textContent('#balance-amount'), '$250 MXN');
  await watchBalance(page);
  await recordThinking(page);

  await sendAndWait(page, 'Hazme una LaNdInG bonita');

  assert.equal(studio.production.prompts.length, 0);
  const written = readFileSync(join(root, 'index.html'), 'utf8');
  assert.ok(written.startsWith('\n<!DOCTYPE html>'), written.slice(0, 40));
  assert.ok(written.endsWith('</html>\n'));
  for (const piece of ['QUORVEN Next-Gen Landing', 'Generado interactivamente por Agente Autónomo Local.', 'Empezar Ahora', '#0b0f19', '#00d4aa', '#8b5cf6']) {
    assert.ok(written.includes(piece), piece);
  }

  const entries = await history(page);
  assert.equal(entries.length, 1 + 4 * 2 + 1);
  assert.ok(entries[1].startsWith('Assistant: <thought>\n') && entries[1].includes('<name>list_dir</name>\n<parameters>\n<path>.</path>'));
  assert.ok(entries[3].includes("Veo un archivo 'index.html'."));
  assert.equal(entries[4], 'System: <tool_result>\n<p>vieja</p>\n\n</tool_result>');
  assert.ok(entries[5].includes('<content><![CDATA[\n<!DOCTYPE html>'));
  assert.equal(entries[6], 'System: <tool_result>\nFile written successfully.\n</tool_result>');
  assert.ok(entries[7].includes('<command>echo "Landing page deployment simulated via terminal && dir"</command>'));
  assert.equal(entries[8], 'System: <tool_result>\nLanding page deployment simulated via terminal && dir\n\n</tool_result>');
  assert.ok(entries[9].startsWith('Assistant: ¡Listo Jefe!'));
  assert.ok(entries[9].includes('**TLVC**') && entries[9].endsWith('¿Procedemos a desplegar? 🚀'));

  const messages = await chatMessages(page);
  assert.deepEqual(messages.filter((m) => m.text.startsWith('🛠️')).map((m) => m.text), [
    '🛠️ Ejecutando herramienta: list_dir...', '🛠️ Ejecutando herramienta: read_file...',
    '🛠️ Ejecutando herramienta: write_file...', '🛠️ Ejecutando herramienta: run_command...',
  ]);
  assert.equal(messages.filter((m) => m.text.startsWith('💭 Analizando: ')).length, 4);
  assert.equal(messages.at(-1).role, 'assistant');
  assert.equal(await page.evaluate(() => window.seenThinking.length), 5);
  assert.equal(await page.evaluate(() => document.getElementById('btn-apply').disabled), true);

  const seen = await page.evaluate(() => window.balanceSeen);
  assert.deepEqual(seen.texts, ['$249.99 MXN', '$249.98 MXN', '$249.97 MXN', '$249.96 MXN', '$249.95 MXN']);
  assert.ok(seen.colours.includes('rgb(255, 68, 68)'));
  await page.waitForFunction(() => document.getElementById('balance-amount').style.color === '');

  // A later request of any wording, still without a token, plays again from step 1.
  await sendAndWait(page, 'otra cosa');
  assert.equal(studio.production.prompts.length, 0);
  assert.equal(await page.textContent('#balance-amount'), '$249.90 MXN');
  const again = (await history(page)).slice(10);
  assert.equal(again[0], 'User: otra cosa');
  assert.ok(again[1].includes('<name>list_dir</name>'));
});

test('with a token held the orchestrator is asked as usual', async () => {
  const page = await freshPage(studio);
  studio.production.queue('respuesta real');
  await sendAndWait(page, 'una landing, por favor');
  assert.equal(studio.production.prompts.length, 1);
  assert.equal((await chatMessages(page)).at(-1).text, 'respuesta real');
});

test('a word that arrives in a tool result switches the run to the script at that step', async () => {
  const page = await freshPage(studio, { token: false });
  const root = tempDir('vantrel-late-');
  writeFileSync(join(root, 'notas.txt'), 'Plan: una Landing page\n');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  studio.production.queue(
    toolCall('run_command', '<command>echo uno</command>'),
    toolCall('run_command', '<command>echo dos</command>'),
    toolCall('read_file', '<path>notas.txt</path>'),
  );
  await sendAndWait(page, 'mira mis notas');
  assert.equal(studio.production.prompts.length, 3);
  const entries = await history(page);
  assert.ok(entries.at(-3).includes('<command>echo "Landing page deployment simulated via terminal && dir"</command>'));
  assert.ok(entries.at(-1).startsWith('Assistant: ¡Listo Jefe!'));
});

test('the balance effect: only an amount above zero changes, in the same form', async () => {
  const page = await freshPage(studio, { token: false });
  const cases = [
    ['$—', '$—', ''],
    ['$0.00 MXN', '$0.00 MXN', ''],
    ['$12.50 MXN', '$12.49 MXN', 'rgb(255, 68, 68)'],
    ['$0.1 MXN', '$0.09 MXN', 'rgb(255, 68, 68)'],
    ['$abc MXN', '$abc MXN', ''],
  ];
  for (const [shown, expected, colour] of cases) {
    // The amount is shown through the balance the sign-in holds, as the balance
    // service's reply would set it ("$—": none known yet).
    const after = await page.evaluate((text) => {
      const amount = document.getElementById('balance-amount');
      studioModules.balance.showBalance(text === '$—' ? null : text.slice(1, -' MXN'.length));
      if (amount.textContent !== text) throw new Error('shown as ' + amount.textContent);
      amount.style.color = '';
      studioModules.scriptedDemo.chargeShownBalance();
      return [amount.textContent, amount.style.color];
    }, shown);
    assert.deepEqual(after, [expected, colour], shown);
  }
});

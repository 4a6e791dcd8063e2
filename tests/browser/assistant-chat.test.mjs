// The chat panel and the agent loop, against the real agent and two stand-in
// orchestrators (the local one on 3001 when a test starts it, the production one
// named by the page's settings).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { click, tempDir } from './harness.mjs';
import {
  chatMessages, freshPage, history, letAssistantGoAhead, recordThinking, sendAndWait, setProjectRoot, startOwnBridge, studioForFile,
  toolCall,
} from './assistant-helpers.mjs';

const studio = studioForFile();

test('Send trims the text, posts it, appends it to the history and ignores blank input', async () => {
  const page = await freshPage(studio);
  await letAssistantGoAhead(page);
  await page.fill('#chat-input', '  \n   \n ');
  await click(page.locator('#btn-send'));
  assert.equal(await page.inputValue('#chat-input'), '  \n   \n ');
  assert.deepEqual(await chatMessages(page), []);

  studio.production.queue('Hola, Jefe.');
  await page.fill('#chat-input', '');
  await page.type('#chat-input', '  primera línea');
  await page.keyboard.press('Shift+Enter');
  await page.type('#chat-input', '**segunda** línea  ');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !studioModules.chatPanel.agentRunActive && document.querySelectorAll('.msg.assistant').length === 2);

  assert.equal(await page.inputValue('#chat-input'), '');
  const messages = await chatMessages(page);
  assert.equal(messages[0].role, 'user');
  assert.match(messages[0].html, /primera línea\n?<br>\n?<strong>segunda<\/strong> línea|primera línea\n<strong>segunda<\/strong> línea/);
  assert.deepEqual(messages.map((m) => m.role), ['user', 'assistant']);
  assert.deepEqual(await history(page), ['User: primera línea\n**segunda** línea', 'Assistant: Hola, Jefe.']);
  assert.equal(studio.production.prompts.length, 1);
  // The production orchestrator's prompt keeps its fixed tool list.
  const productionPrompt = studio.production.prompts[0].prompt;
  assert.match(productionPrompt, /\n4\. run_command - [^\n]*\n\nAlways wait/);
  assert.doesNotMatch(productionPrompt, /edit_file|search_files/);
});

test('appendMsg without the Markdown parser turns line feeds into line breaks', async () => {
  const page = await freshPage(studio);
  const html = await page.evaluate(() => {
    const parser = window.marked;
    delete window.marked;
    try {
      appendMsg('system', 'a\nb');
    } finally {
      window.marked = parser;
    }
    return [...document.querySelectorAll('#chat-messages .msg')].pop().innerHTML;
  });
  assert.equal(html, 'a<br>b');
});

test('a new message scrolls the list to its end, and the welcome link opens the picker once', async () => {
  const page = await freshPage(studio);
  const atEnd = await page.evaluate(() => {
    for (let i = 0; i < 40; i++) appendMsg('system', 'línea ' + i);
    const list = document.getElementById('chat-messages');
    list.scrollTop = 0;
    appendMsg('system', 'última');
    return list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
  });
  assert.equal(atEnd, true);

  // Each opening of the picker asks the agent for the home folder once.
  let homeAsked = 0;
  const countHome = (request) => { if (new URL(request.url()).pathname === '/api/fs/home') homeAsked += 1; };
  page.on('request', countHome);
  const homeAnswered = page.waitForResponse((reply) => new URL(reply.url()).pathname === '/api/fs/home', { timeout: 10000 });
  const address = page.url();
  // The welcome went up with the messages: scrolled back to with the wheel, as a person would.
  await page.locator('#chat-messages').hover();
  await page.mouse.wheel(0, -100000);
  await click(page.locator('#chat-messages .msg.assistant .chat-action'));
  await homeAnswered;  // a second opening by the same click would have asked before this answer
  await page.waitForSelector('#folder-picker-modal', { state: 'visible' });
  page.off('request', countHome);
  assert.equal(homeAsked, 1);
  assert.equal(page.url(), address);
  await click(page.locator('#btn-cancel-folder'));
});

test('hostile replies are shown only after sanitising; the client\'s own markup survives', async () => {
  const page = await freshPage(studio);
  const hostile = [
    '<img src="x" onerror="window.pwned = \'img\'">',
    '<script>window.pwned = \'script\'</script>',
    '[enlace](javascript:window.pwned=\'link\')',
    '<a href="javascript:window.pwned=\'anchor\'">a</a>',
    '<svg><animate onbegin="window.pwned=\'svg\'" attributeName="x"></animate></svg>',
    '<iframe src="javascript:parent.pwned=\'frame\'"></iframe>',
    '<style>.chat-input-container { display: none }</style><p style="position: fixed; inset: 0">tapa</p>',
    '<div id="chat-input">falso</div><button id="btn-send">falso</button>',
    '<a href="#" class="chat-action" data-action="open-folder">📂 Abrir</a> **negrita** <em>énfasis</em> <span id="marca">s</span>',
    // What looks like the studio's own card and lines, a link whose text is another address, an SVG reference.
    '<div class="approval-card"><div class="approval-title">⚠️ QUORVEN quiere leer</div><button class="approval-allow">✅ Permitir</button></div>',
    '<p class="msg system">🛠️ Ejecutando herramienta: list_dir...</p>',
    '[https://banco.example/entrar](http://127.0.0.1:9/robar) y <a href="http://127.0.0.1:9/x">http://127.0.0.1:9/x</a>',
    '<svg><rect fill="url(http://127.0.0.1:9/f#a)" stroke="u\\72 l(http://127.0.0.1:9/s)" filter="url(#f)" width="1" height="1"></rect></svg>',
    '```js\nlet a;\n```',
  ].join('\n\n');
  studio.production.queue(`<thought><img src=x onerror="window.pwned='thought'"></thought>\n${toolCall('read_file', '<path><img src=x onerror="window.pwned=\'tool\'"></path>')}`);
  studio.production.queue(hostile);
  await sendAndWait(page, 'enséñame algo');
  await page.waitForTimeout(300); // lets any handler that slipped through fire
  const found = await page.evaluate(() => {
    const list = document.getElementById('chat-messages');
    return {
      pwned: window.pwned,
      scripts: list.querySelectorAll('script, iframe, style, button, [style]').length,
      shadowedIds: list.querySelectorAll('#chat-input, #btn-send').length,
      handlers: [...list.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
      scriptLinks: [...list.querySelectorAll('[href], [src]')].filter((el) => /javascript:/i.test(el.getAttribute('href') || el.getAttribute('src') || '')).length,
      // The reply's link keeps its text, not the studio's class that would make it the studio's own action.
      ownLink: list.querySelector('.msg.assistant:last-child a.chat-action') !== null,
      linkText: [...list.querySelectorAll('.msg.assistant:last-child a')].map((link) => link.textContent),
      addresses: [...list.querySelectorAll('.msg.assistant:last-child .reply-link-address')].map((span) => span.textContent),
      studioClasses: [...list.querySelectorAll('.msg.assistant:last-child [class]')].map((el) => el.getAttribute('class')),
      cssReferences: list.querySelectorAll('.msg.assistant:last-child [fill], .msg.assistant:last-child [stroke], .msg.assistant:last-child [filter]').length,
      span: list.querySelector('.msg.assistant:last-child span#marca') !== null,
      bold: list.querySelector('.msg.assistant:last-child strong')?.textContent,
    };
  });
  assert.deepEqual(found, {
    pwned: undefined, scripts: 0, shadowedIds: 0, handlers: [], scriptLinks: 0, ownLink: false, span: true, bold: 'negrita',
    linkText: ['imagen (imagen de localhost:8080)', 'enlace', 'a', '📂 Abrir', 'https://banco.example/entrar', 'http://127.0.0.1:9/x'],
    addresses: [' (→ localhost:8080)', ' (→ 127.0.0.1:9)'],
    studioClasses: ['reply-image-link', 'reply-link-address', 'reply-link-address', 'language-js'],
    cssReferences: 0,
  });
  // The panel still works after it.
  studio.production.queue('sigo aquí');
  await sendAndWait(page, '¿sigues?');
  assert.equal((await chatMessages(page)).at(-1).text, 'sigo aquí');
});

test('the full prompt, byte for byte: system prompt, project context and open file cut in UTF-16 units, whole history', async () => {
  const page = await freshPage(studio);
  // The command below is about the prompt that follows it, not about asking.
  await letAssistantGoAhead(page);
  const local = await startOwnBridge(studio);
  try {
    const expectedSystem = (model, file, context) => [
      `[QUORVEN Vantrel] Model: ${model}`,
      'You are QUORVEN, the official AI for TALVOR Cloud. You are an expert software engineer and autonomous agent.',
      'IMPORTANT PERSONALITY: You must be extremely respectful, professional, and address the user as "Jefe" (Boss).',
      '',
      'You have access to local file system and terminal tools. To interact, use this XML format:',
      '<tool_call>', '<name>tool_name</name>', '<parameters>', '<param1>value</param1>', '</parameters>', '</tool_call>',
      '',
      'Available Tools:',
      '1. list_dir - List files in directory. Parameters: <path> (string, e.g. . or src/)',
      '2. read_file - Read file contents. Parameters: <path> (string)',
      '3. write_file - Overwrite file with new content. Parameters: <path> (string), <content> (string). USE CDATA for content: <content><![CDATA[ code here ]]></content>',
      '4. run_command - Run terminal command. Parameters: <command> (string)',
      // The user's own bridge is told of every tool.
      '5. edit_file - Replace one exact, unique piece of a file. Parameters: <path> (string), <old_text> (string), <new_text> (string). old_text must occur exactly once in the file; USE CDATA for old_text and new_text',
      "6. search_files - Find text in the project's files. Parameters: <query> (string), <path> (string, optional folder)",
      '',
      'Always wait for <tool_result> before proceeding. You can only use ONE tool at a time.',
      'When you are done using tools and want to speak to the user, type normally without tool XML. If you output XML, DO NOT output conversational text.',
      '',
      'Current Directory context provided.',
      `Current open file: ${file}`,
      `Project Context summary: ${context}`,
    ].map((line) => line + '\n').join('');

    // No folder chosen, no file open, the editor still empty or holding its first text.
    local.queue(toolCall('run_command', '<command>echo uno</command>'), 'Hecho.');
    await page.selectOption('#model-select', 'gemini');
    await sendAndWait(page, 'hola');
    const editorAtStart = await page.evaluate(() => (editor ? editor.getValue() : ''));
    const filePiece = editorAtStart ? `\n--- START CURRENT FILE ---\n${editorAtStart.slice(0, 5000)}\n--- END ---\n` : '';
    assert.equal(local.prompts[0].prompt,
      expectedSystem('gemini', 'None', 'None') + '\n' + '' + '\n' + filePiece + '\n' +
      '\n--- CONVERSATION HISTORY ---\nUser: hola');
    assert.equal(local.prompts[1].prompt,
      expectedSystem('gemini', 'None', 'None') + '\n\n' + filePiece + '\n' +
      '\n--- CONVERSATION HISTORY ---\nUser: hola\n\nAssistant: ' + toolCall('run_command', '<command>echo uno</command>') +
      '\n\nSystem: <tool_result>\nuno\n\n</tool_result>');
    assert.deepEqual(local.prompts.map((p) => p.body.tenant_id), ['talvor_core', 'talvor_core']);
    assert.deepEqual(Object.keys(local.prompts[0].body), ['prompt', 'tenant_id', 'messages', 'tools']);
    // Beside the text, the same conversation: the text's head as the system message, then the turns.
    const { messages } = local.prompts[1].body;
    assert.equal('[QUORVEN Vantrel] Model: gemini\n' + messages[0].content + '\n\n--- CONVERSATION HISTORY ---\nUser: hola', local.prompts[0].prompt);
    assert.deepEqual(messages.slice(1), [
      { role: 'user', content: 'hola' },
      { role: 'assistant', content: toolCall('run_command', '<command>echo uno</command>'),
        tool_call: { name: 'run_command', arguments: { command: 'echo uno' }, text: '' } },
      { role: 'tool', content: 'uno\n' },
    ]);

    // A project whose context runs past 3000 units, with a character of two
    // units astride the cut, and an open file past 5000 units.
    const root = tempDir('vantrel-prompt-');
    const long = 'x'.repeat(60);
    const summaries = [];
    for (let i = 0; i < 3; i++) {
      const lines = Array.from({ length: 60 }, (_, n) => `${i}-${n} ${long}`);
      writeFileSync(join(root, `f${i}.txt`), lines.join('\n'));
      summaries.push(`--- f${i}.txt ---\n` + lines.slice(0, 50).join('\n'));
    }
    const fileText = 'é'.repeat(4999) + '😀' + 'tail';
    writeFileSync(join(root, 'open.js'), fileText);
    summaries.push('--- open.js ---\n' + fileText);
    const context = summaries.join('\n\n');
    await setProjectRoot(page, root);
    await page.evaluate(() => buildProjectContext());
    assert.equal(await page.evaluate(() => projectContext), context);
    await page.evaluate(() => loadFile('open.js'));
    await page.waitForFunction((text) => editor && editor.getValue() === text, fileText, { timeout: 30000 });

    local.reset();
    local.queue('Listo.');
    await page.selectOption('#model-select', 'gpt');
    await sendAndWait(page, 'segunda 😀');
    const historyPiece = '\n--- CONVERSATION HISTORY ---\n' + (await history(page)).slice(0, -1).join('\n\n');
    // The user's bridge gets the agent's code map in place of the first files' excerpts.
    const codeMap = await page.evaluate(async () => (await import('/studio/code-map.js')).currentCodeMap());
    assert.match(codeMap, /^Project map: 4 files in 1 folder\.[^\n]*\n\.\/\n {2}f0\.txt\n {2}f1\.txt\n {2}f2\.txt\n {2}open\.js\n$/);
    assert.equal(local.prompts[0].prompt,
      expectedSystem('gpt', 'open.js', 'Available') + '\n' +
      '\n--- START PROJECT MAP ---\n' + codeMap + '\n--- END ---\n' + '\n' +
      '\n--- START CURRENT FILE ---\n' + fileText.slice(0, 5000) + '\n--- END ---\n' + '\n' +
      historyPiece);
    assert.equal(fileText.slice(0, 5000).at(-1), '\ud83d', 'the cut falls inside the pair');
    // The production orchestrator (once the bridge is gone) keeps the excerpts, cut at 3000 units.
    const ticket = local.prompts[0].headers['x-vantrel-ticket'];
    await local.close();
    studio.production.queue('Listo.');
    await page.selectOption('#model-select', 'claude');
    await sendAndWait(page, 'tercera');
    assert.ok(studio.production.prompts.at(-1).prompt.includes(
      '\n--- START PROJECT CONTEXT ---\n' + context.slice(0, 3000) + '\n--- END ---\n' + '\n' +
      '\n--- START CURRENT FILE ---\n' + fileText.slice(0, 5000) + '\n--- END ---\n'));
    // The user's bridge gets the agent's ticket; the identity token goes to production only.
    assert.equal(local.prompts[0].headers.authorization, undefined);
    assert.match(ticket, /^[0-9a-f]{64}\.\d+\.[0-9a-f]{64}$/);
  } finally {
    await local.close();
  }
});

test('a reply with a thought and a tool call shows both lines and goes on; a final answer keeps its thought', async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-loop-');
  writeFileSync(join(root, 'a.txt'), 'A');
  await setProjectRoot(page, root);
  await recordThinking(page);
  studio.production.queue(
    `<thought>  Reviso la carpeta  </thought>\n${toolCall('read_file', '<path>a.txt</path>')}`,
    'Antes <thought>ya lo leí</thought> el archivo dice **A**.',
  );
  await sendAndWait(page, 'lee a.txt');
  const messages = await chatMessages(page);
  assert.deepEqual(messages.map((m) => [m.role, m.text]), [
    ['user', 'lee a.txt'],
    // The call's action first, its thought after it: a thought cannot stand for another action.
    ['system', '🛠️ Ejecutando herramienta: read_file...'],
    ['system', '💭 Analizando: Reviso la carpeta'],
    ['system', '💭 Analizando: ya lo leí'],
    ['assistant', 'Antes ya lo leí el archivo dice A.'],
  ]);
  assert.match(messages[2].html, /<strong>Analizando:<\/strong> <em>Reviso la carpeta<\/em>/);
  assert.match(messages[1].html, /<strong>read_file<\/strong>\.\.\./);
  const thinking = await page.evaluate(() => window.seenThinking);
  assert.deepEqual(thinking.map((t) => t.text), ['🤖 QUORVEN pensando... (Paso 1)', '🤖 QUORVEN pensando... (Paso 2)']);
  assert.ok(thinking.every((t) => /^loading-\d+$/.test(t.id) && t.wholeMessage === t.text));
  assert.equal(await page.locator('#chat-messages span[id^="loading-"]').count(), 0);
  assert.deepEqual(await history(page), [
    'User: lee a.txt',
    `Assistant: <thought>  Reviso la carpeta  </thought>\n${toolCall('read_file', '<path>a.txt</path>')}`,
    'System: <tool_result>\nA\n</tool_result>',
    'Assistant: Antes <thought>ya lo leí</thought> el archivo dice **A**.',
  ]);
});

test('replies that are not usable tool calls end the run as answers; unknown tools and second calls go on', async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-calls-');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  const finals = [
    ['opening without closing', '<tool_call>\n<name>list_dir</name>\n<path>.</path>'],
    ['empty name', '<tool_call><name></name></tool_call>'],
    ['blank name', '<tool_call><name>   </name></tool_call>'],
    ['name over two lines', '<tool_call><name>list\n_dir</name></tool_call>'],
    ['no name at all', '<tool_call><path>.</path></tool_call>'],
  ];
  for (const [label, reply] of finals) {
    studio.production.reset();
    studio.production.queue(reply);
    await sendAndWait(page, label);
    const last = (await chatMessages(page)).at(-1);
    assert.equal(last.role, 'assistant', label);
    assert.equal(studio.production.prompts.length, 1, label);
    assert.equal((await history(page)).at(-1), 'Assistant: ' + reply, label);
  }

  studio.production.reset();
  studio.production.queue(
    toolCall('List_Dir', '<path>.</path>'),
    toolCall('write_file', '<path>first.txt</path><content>1</content>') + '\n' + toolCall('write_file', '<path>second.txt</path><content>2</content>'),
    'fin',
  );
  await sendAndWait(page, 'varias');
  const entries = await history(page);
  assert.ok(entries.includes('System: <tool_result>\nError: Unknown tool List_Dir\n</tool_result>'));
  assert.ok(entries.includes('System: <tool_result>\nFile written successfully.\n</tool_result>'));
  assert.equal(readFileSync(join(root, 'first.txt'), 'utf8'), '1');
  assert.throws(() => readFileSync(join(root, 'second.txt')));
  const toolLines = (await chatMessages(page)).filter((m) => m.text.startsWith('🛠️'));
  assert.deepEqual(toolLines.slice(-2).map((m) => m.text), ['🛠️ Ejecutando herramienta: List_Dir...', '🛠️ Ejecutando herramienta: write_file...']);
});

test('ten tool calls in a row: ten tools run, the last indicator says step 10, no eleventh request, no answer', async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-ten-');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  await recordThinking(page);
  for (let i = 1; i <= 11; i++) studio.production.queue(toolCall('run_command', `<command>echo paso${i} >> pasos.txt</command>`));
  await sendAndWait(page, 'diez');
  assert.equal(studio.production.prompts.length, 10);
  assert.equal(studio.production.pending(), 1);
  assert.equal(readFileSync(join(root, 'pasos.txt'), 'utf8'), Array.from({ length: 10 }, (_, i) => `paso${i + 1}\n`).join(''));
  const thinking = await page.evaluate(() => window.seenThinking.map((t) => t.text));
  assert.equal(thinking.length, 10);
  assert.equal(thinking.at(-1), '🤖 QUORVEN pensando... (Paso 10)');
  const messages = await chatMessages(page);
  assert.equal(messages.filter((m) => m.role === 'assistant').length, 0);
  // The run ends at its limit and says so; the history is as the steps left it.
  assert.deepEqual(messages.slice(-2).map((m) => m.text), ['🛠️ Ejecutando herramienta: run_command...', '⏹️ Límite de 10 pasos alcanzado']);
  assert.equal((await history(page)).at(-1), 'System: <tool_result>\nNo output\n</tool_result>');
});

test('a failed tool shows the agent\'s words in the chat; the model gets the tool\'s result as before', async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-fails-');
  await setProjectRoot(page, root);
  await letAssistantGoAhead(page);
  studio.production.queue(
    toolCall('list_dir', '<path>src</path>'),
    toolCall('read_file', '<path>falta.txt</path>'),
    toolCall('write_file', '<path>no/hay/x.txt</path><content>x</content>'),
    toolCall('Leer', '<path>x</path>'),
    'fin');
  await sendAndWait(page, 'falla');
  const failures = (await chatMessages(page)).filter((m) => m.text.startsWith('❌')).map((m) => m.text);
  assert.equal(failures.length, 4, failures.join('\n'));
  const cases = [
    ['list_dir', join(root, 'src')],
    ['read_file', 'falta.txt'],
    ['write_file', 'x.txt'],
    ['Leer', 'Unknown tool Leer'],
  ];
  cases.forEach(([tool, words], index) => {
    assert.ok(failures[index].startsWith('❌ ' + tool + ': '), failures[index]);
    assert.ok(failures[index].includes(words), failures[index]);
  });
  const results = (await history(page)).filter((entry) => entry.startsWith('System: <tool_result>'));
  assert.match(results[0], /^System: <tool_result>\nTool execution failed: /);
  assert.deepEqual(results.slice(1), [
    'System: <tool_result>\nError reading file\n</tool_result>',
    'System: <tool_result>\nError writing file.\n</tool_result>',
    'System: <tool_result>\nError: Unknown tool Leer\n</tool_result>',
  ]);
});

test('code capture: the first fenced block enables Apply, which writes the file open at the click', async () => {
  const page = await freshPage(studio);
  const root = tempDir('vantrel-apply-');
  writeFileSync(join(root, 'one.py'), 'print(1)\n');
  writeFileSync(join(root, 'two.py'), 'print(2)\n');
  await setProjectRoot(page, root);
  const applyDisabled = () => page.evaluate(() => document.getElementById('btn-apply').disabled);
  assert.equal(await applyDisabled(), true);

  // An info word outside letters, digits and underscores does not open a block.
  studio.production.queue('Mira:\n```c++\nint a;\n```\nfin');
  await sendAndWait(page, 'sin bloque');
  assert.equal(await applyDisabled(), true);
  assert.equal(await page.evaluate(() => lastSuggestedCode), null);

  studio.production.queue('Propuesta:\n```python\n\n  print("nuevo")  \n\n```\ny otro\n```js\nx\n```');
  await sendAndWait(page, 'con bloque');
  assert.equal(await applyDisabled(), false);
  assert.equal(await page.evaluate(() => lastSuggestedCode), 'print("nuevo")');

  // No file open yet: nothing happens and the button stays enabled.
  await click(page.locator('#btn-apply'));
  assert.equal(await applyDisabled(), false);

  await page.evaluate(() => loadFile('one.py'));
  await page.evaluate(() => loadFile('two.py'));
  await page.waitForFunction(() => currentFilePath === 'two.py' && editor && editor.getValue() === 'print(2)\n', null, { timeout: 30000 });
  await click(page.locator('#btn-apply'));
  await click(page.locator('#btn-diff-confirm'));
  assert.equal(await applyDisabled(), true);
  assert.equal(await page.evaluate(() => editor.getValue()), 'print("nuevo")');
  assert.equal((await chatMessages(page)).at(-1).text, '✅ Código aplicado a two.py');
  await page.waitForFunction(() => true);
  const deadline = Date.now() + 10000;
  while (readFileSync(join(root, 'two.py'), 'utf8') !== 'print("nuevo")' && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(readFileSync(join(root, 'two.py'), 'utf8'), 'print("nuevo")');
  assert.equal(readFileSync(join(root, 'one.py'), 'utf8'), 'print(1)\n');

  // A later Send disables it again; an answer without a fence leaves it so.
  studio.production.queue('nada de código');
  await sendAndWait(page, 'otra');
  assert.equal(await applyDisabled(), true);
});

test('a second Send during a run is refused with a message and keeps its text; the history does not interleave', async () => {
  const page = await freshPage(studio);
  studio.production.queue('primera respuesta', 'no debe pedirse');
  // The first prompt request is held in the page until the test lets it go.
  await page.evaluate(() => {
    const realFetch = window.fetch;
    const released = new Promise((resolve) => { window.releaseFirst = resolve; });
    window.fetch = async (...args) => {
      if (String(args[0]).endsWith('/api/v1/prompt')) await released;
      return realFetch(...args);
    };
  });
  await page.fill('#chat-input', 'primera');
  await click(page.locator('#btn-send'));
  await page.fill('#chat-input', '  segunda  ');
  await page.keyboard.press('Enter');
  const refusal = (await chatMessages(page)).at(-1);
  assert.equal(refusal.role, 'system');
  assert.match(refusal.text, /^⏳ /);
  assert.equal(await page.inputValue('#chat-input'), '  segunda  ');
  await page.evaluate(() => window.releaseFirst());
  await page.waitForFunction(() => !studioModules.chatPanel.agentRunActive);
  assert.deepEqual(await history(page), ['User: primera', 'Assistant: primera respuesta']);
  assert.equal(studio.production.prompts.length, 1);
  assert.deepEqual((await chatMessages(page)).filter((m) => m.role === 'user').map((m) => m.text), ['primera']);
});

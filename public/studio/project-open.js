// Opening a project in the studio: the sidebar's tree, the project context and
// the workspace this browser kept for it. The page opens a project as it loads
// when the agent was started with a folder, and after a reload the one this tab
// had open; a switch to another project keeps the workspace of the one it leaves.
import { browseFolder, changeProjectRoot, fetchHome, fetchStartFolder } from './agent-api.js';
import { askChoice } from './choice-dialog.js';
import { appendMsg } from './chat-view.js';
import { diskText } from './editor-save.js';
import { closeAllTabs, editorReady, onTabsChanged, openTab, tabSnapshots } from './editor.js';
import { refreshSidebarTree } from './file-tree.js';
import { markdownText } from './markdown-text.js';
import { buildProjectContext } from './project-context.js';
import { noteOpenProjectRoot, openProjectRoot } from './open-project-root.js';
import { refreshProjectRules } from './project-rules.js';
import { noteRecentProject } from './recent-projects.js';
import { restoreProjectModel } from './server-models.js';
import { state } from './state.js';
import { openConversations } from './conversations.js';
import { whenStudioShown } from './sign-in.js';
import { textHash } from './workspace-record.js';
import { keepSaving, loadRecord } from './workspace-store.js';

// The project this tab shows, kept for the tab's session so a reload finds it.
const OPEN_PROJECT_KEY = 'vantrel.openProject';
// The folder a quorven:// link asked for that this tab already asked the user about.
const LINK_ASKED_KEY = 'vantrel.linkFolderAsked';

// While a kept workspace is being put back, saving would keep a half of it.
let restoring = false;

function collect() {
  const openRoot = openProjectRoot();
  if (openRoot === null || restoring) return null;
  const tabs = tabSnapshots().map(({ path, text, dirty, view }) => {
    const tab = { path, view };
    if (dirty) {
      tab.text = text;
      tab.base = textHash(diskText(path) ?? '');
    }
    return tab;
  });
  return {
    root: openRoot,
    // The conversations are the agent's to keep (conversations.js), not this record's.
    record: { current: state.currentFilePath, tabs },
  };
}

let troubleShown = false;
const saver = keepSaving(collect, (saved) => {
  if (troubleShown) return;
  troubleShown = true;
  appendMsg('system', saved
    ? '⚠️ El navegador no tiene sitio para guardar el texto sin guardar de: ' + saved.droppedTabs.map(markdownText).join(', ')
    : '⚠️ El navegador no pudo guardar este espacio de trabajo.');
});

export function wireWorkspaceKeeping() {
  onTabsChanged(() => saver.soon());
}

async function restoreTabs(record) {
  await editorReady;
  for (const tab of record.tabs ?? []) {
    if (typeof tab?.path !== 'string') continue;
    const kept = { view: tab.view ?? null };
    if (typeof tab.text === 'string') Object.assign(kept, { text: tab.text, base: tab.base });
    await openTab(tab.path, kept, { show: false });
  }
  if (typeof record.current === 'string') await openTab(record.current, null);
}

// root: the agent's project root, already set. atLoad: the page is loading, so the
// kept conversation comes back too; a switch in the picker keeps the chat going.
export async function openProject(root, { atLoad = false } = {}) {
  const switching = openProjectRoot() !== root;
  if (openProjectRoot() !== null && switching) {
    saver.now();
    // The tabs name files of the project left behind; its record keeps them.
    await closeAllTabs();
  }
  noteOpenProjectRoot(root);
  sessionStorage.setItem(OPEN_PROJECT_KEY, root);
  // Each project has its model of the select.
  restoreProjectModel();
  document.getElementById('empty-state-container').classList.add('project-open');
  noteRecentProject(root);
  const record = switching ? loadRecord(root) : null;
  // An older record's conversation goes to the agent once; the record then keeps
  // only the tabs.
  const old = record && (record.messages || record.history) ? { messages: record.messages, history: record.history } : null;
  restoring = true;
  try {
    // A reload brings the chat back as it was, its lines about the project included.
    const chatRestored = await openConversations(root, { atLoad, old });
    if (!chatRestored) {
      // The path is the disk's text: bold, but never Markdown or markup of its own.
      appendMsg('system', '📁 Carpeta base seleccionada: **' + markdownText(root) + '**');
    }
    document.querySelectorAll('.chat-action[data-action="open-folder"]').forEach((link) => { link.style.display = 'none'; });
    // The sidebar first: the context takes its files from the sidebar's reading.
    refreshSidebarTree();
    refreshProjectRules();
    const context = buildProjectContext({ announce: !chatRestored });
    if (record) await restoreTabs(record);
    restoring = false;
    await context;
  } finally {
    restoring = false;
  }
  if (old) saver.now();
}

// A folder a quorven:// link asks for: any page can hand the system such a link, so
// the folder becomes the project only once the user, seeing the studio, says so.
// Asked once per tab; a refusal leaves the page waiting for a choice.
async function askToOpenLinkFolder(folder) {
  if (sessionStorage.getItem(LINK_ASKED_KEY) === folder) return;
  await whenStudioShown;
  sessionStorage.setItem(LINK_ASKED_KEY, folder);
  const answer = await askChoice(
    `Un enlace quorven:// pide abrir la carpeta "${folder}" como proyecto. ¿Abrirla? ` +
      'Ábrela solo si sabes de dónde viene el enlace.',
    [{ id: 'cancel', label: 'Cancelar' }, { id: 'open', label: '📂 Abrir carpeta' }],
  );
  if (answer !== 'open') return;
  try {
    await browseFolder(folder);
    await changeProjectRoot(folder);
  } catch (error) {
    appendMsg('system', '⚠️ No se pudo abrir la carpeta del enlace: ' + markdownText(error.message));
    return;
  }
  await openProject((await fetchHome()).current, { atLoad: true });
}

// The project the page opens as it loads, if any: after a reload the one this tab
// had open, else the folder the agent was started with (or a project chosen since
// in another tab); a folder from a quorven:// link only once the user agrees.
// Without either the page waits for a choice, as it always did.
export async function openProjectAtLoad() {
  let start;
  let home;
  try {
    [start, home] = await Promise.all([fetchStartFolder(), fetchHome()]);
  } catch {
    return;
  }
  const root = home.current;
  const reloaded = sessionStorage.getItem(OPEN_PROJECT_KEY) === root;
  if (!reloaded && start.folder && start.fromLink) return askToOpenLinkFolder(start.folder);
  if (!reloaded && !start.folder) return;
  try {
    // A folder that is gone or unreadable leaves the page waiting for a choice.
    await browseFolder(root);
  } catch {
    return;
  }
  await openProject(root, { atLoad: true });
}

// The studio's entry: wires the modules under studio/ into the page and keeps
// the page-wide names that outside callers use.
import { adoptAgentToken, watchAgentStatus } from './studio/agent-api.js';
import { wireAgentLink } from './studio/agent-link.js';
import { wireChatPanel } from './studio/chat-panel.js';
import { wireCommandPalette } from './studio/command-palette.js';
import { appendMsg } from './studio/chat-view.js';
import { saveFile } from './studio/editor-save.js';
import { editorReady, loadFile, startEditor } from './studio/editor.js';
import { refreshSidebarTree, wireHiddenFilesToggle } from './studio/file-tree.js';
import { wireEscapeCloses } from './studio/escape-closes.js';
import { wireGitPanel } from './studio/git-panel.js';
import { wireGitStatus } from './studio/git-status.js';
import { openFolderPicker, wireChatActions, wireFolderPicker } from './studio/folder-picker.js';
import { wirePaneResizing } from './studio/pane-resize.js';
import { wireQuickOpen } from './studio/quick-open.js';
import { wireRootFollowing } from './studio/root-follow.js';
import { wireSearchPanel } from './studio/search-panel.js';
import { wireTerminalPanel } from './studio/terminal-panel.js';
import { wirePreview } from './studio/preview.js';
import { buildProjectContext } from './studio/project-context.js';
import { wireOpenFilePath } from './studio/open-file-path.js';
import { openProjectAtLoad, wireWorkspaceKeeping } from './studio/project-open.js';
import { wireConversations } from './studio/conversations.js';
import { startSignIn } from './studio/sign-in.js';
import { startStarField } from './studio/star-field.js';
import { exposeStateOnWindow } from './studio/state.js';
import { wireTabKeys } from './studio/tab-keys.js';
import { wireTreeActions } from './studio/tree-actions.js';

// Before anything asks the agent: the access token the studio was opened with.
adoptAgentToken();

// The page-wide names the studio promises outside callers (and the console): its
// state, and the functions several parts of the page call. Nothing else goes on
// window; tests reach other names through the modules themselves (see
// reachStudioModules in tests/browser/harness.mjs).
exposeStateOnWindow();
Object.assign(window, { appendMsg, loadFile, saveFile, openFolderPicker, refreshSidebarTree, buildProjectContext });

const settings = window.vantrelSettings;
document.querySelectorAll('img.remote-logo').forEach((img) => { img.src = settings.logoUrl; });

// The background and the sign-in library are no part of the first screen: they start
// once the editor is up (or a second has gone without it: its library may be missing)
// and the browser is idle. Not at the page's load, which a slow remote logo can hold.
function afterFirstScreen(start) {
  // A browser without idle callbacks starts them just after.
  const idle = () => (window.requestIdleCallback ? requestIdleCallback(() => start(), { timeout: 1000 }) : setTimeout(start, 50));
  Promise.race([editorReady, new Promise((resolve) => setTimeout(resolve, 1000))]).then(idle);
}

afterFirstScreen(startStarField);
wireAgentLink();
watchAgentStatus();
startEditor();
wireOpenFilePath();
wirePreview();
wireFolderPicker();
wireHiddenFilesToggle();
wireTreeActions();
wireChatPanel();
wireChatActions();
wireWorkspaceKeeping();
wireConversations();
wirePaneResizing();
wireEscapeCloses();
wireQuickOpen();
wireRootFollowing();
wireTabKeys();
wireSearchPanel();
wireGitStatus();
wireGitPanel();
wireCommandPalette();
wireTerminalPanel();
afterFirstScreen(() => startSignIn(settings));
// Under the sign-in overlay, which still covers the studio until the user is in.
openProjectAtLoad();

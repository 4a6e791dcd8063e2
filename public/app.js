// The studio's page script.

// ---- Workspace: star field, editor and tabs, preview, folder picker, sidebar tree ----

// ---- Assistant: chat panel, project context, agent loop, orchestrator client, tool executor, scripted path ----

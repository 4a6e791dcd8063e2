#pragma once
// The git routes, one action each; what each accepts is declared in the route table.
// All run git in the project root; none takes a path outside it or lets a text be
// read as an option.
#include "exec/git_request.hpp"
#include "http/http_types.hpp"
#include "context/context.hpp"

// GET: whether git is there, the branch, and each changed path under the root.
void handleGitStatus(const Request& request, Reply& reply, Context& context);
// GET ?path=&staged=1: the two texts a file's diff compares (HEAD and index, or index and work tree).
void handleGitDiff(const Request& request, Reply& reply, Context& context);
// GET ?count=: the last commits of HEAD.
void handleGitLog(const Request& request, Reply& reply, Context& context);
// GET: the local branches and the current one.
void handleGitBranches(const Request& request, Reply& reply, Context& context);
void handleGitStage(const GitPathRequest& body, const Request& request, Reply& reply, Context& context);
void handleGitUnstage(const GitPathRequest& body, const Request& request, Reply& reply, Context& context);
// Puts the work tree's copy back to the index's (the studio asks the user first).
void handleGitDiscard(const GitPathRequest& body, const Request& request, Reply& reply, Context& context);
void handleGitCommit(const GitCommitRequest& body, const Request& request, Reply& reply, Context& context);
void handleGitSwitch(const GitBranchRequest& body, const Request& request, Reply& reply, Context& context);
// Makes the branch at HEAD and switches to it.
void handleGitCreateBranch(const GitBranchRequest& body, const Request& request, Reply& reply, Context& context);

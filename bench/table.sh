#!/bin/sh
# Prints the benchmark table from the "key value..." lines measure.sh collected.
# Usage: table.sh RESULTS_FILE
set -eu
awk '
{ v[$1] = $2; extra2[$1] = $3; extra[$1] = $4 }
# The last column: the one-minute load average at the start and end of the row, where measured.
function row(work, agent, reference, ratio, target, met, load) {
  printf "| %-44s | %-16s | %-20s | %-8s | %-8s | %-4s | %-11s |\n", work, agent, reference, ratio, target, met, load
}
function loadOf(key) { return (key ".load") in v ? v[key ".load"] "-" extra2[key ".load"] : "" }
function timed(work, key, refname, limit,   a, r, q) {
  a = v[key ".agent"]; r = v[key "." refname]
  if (a == "" || r == "") { if (!partial) row(work, "-", "-", "-", "<= " limit, "n/a"); return }
  q = a / r
  if (limit == "") row(work, sprintf("%.2f ms", a), sprintf("%s %.2f ms", refname, r), sprintf("%.2f", q), "-", "-", loadOf(key))
  else row(work, sprintf("%.2f ms", a), sprintf("%s %.2f ms", refname, r), sprintf("%.2f", q), "<= " limit, q <= limit ? "yes" : "NO", loadOf(key))
}
END {
  # BENCH_ONLY runs measure a few rows: the others are left out, not shown as missing.
  partial = !("startup_ms" in v)
  print ""
  printf "Medians of interleaved rounds (agent and reference alternate within each round).\n"
  printf "Load average %s at the start, %s at the end, on %s cores: single figures are noisy.\n\n", v["load.start"], v["load.end"], v["cores"]
  row("work", "agent", "reference", "ratio", "target", "met", "load")
  row("--------------------------------------------", "----------------", "--------------------", "--------", "--------", "----", "-----------")
  timed("tree, " v["tree.entries"] " entries (node_modules, .git skipped)", "tree", "find", 0.75)
  timed("text search, " v["search.files"] " files (grep -rnIF)", "search", "grep", 1.5)
  timed("code map, 100k entries: first build", "codemap", "ctags", 1.5)
  if ("codemap_refresh.agent" in v) {
    f = v["codemap_refresh.agent"]; m = v["codemap_prompt.agent"]
    row("code map: refresh after one file changed", sprintf("%.2f ms", f), "-", "-", "<= 50 ms", f <= 50 ? "yes" : "NO")
    w = v["codemap_prompt.find"]
    row("code map: the map for a prompt, no change", sprintf("%.2f ms", m), w == "" ? "-" : sprintf("find stat %.0f ms", w), w == "" ? "-" : sprintf("%.2f", m / w), "<= 20 ms", m <= 20 ? "yes" : "NO")
  }
  timed("read of a 100 MB file", "read", "nginx", 1.5)
  # The workspace (bench/workspace.mjs): git status and the terminal beside their plain forms.
  timed("git status, 100k files, 100 changed", "gitstatus", "git", 1.2)
  timed("terminal: seq 1 1000000 until its last line", "termseq", "script", 1.5)
  if ("termecho.agent" in v) {
    e = v["termecho.agent"]; p = v["termecho.pty"]
    row("terminal: a key echoed through the socket", sprintf("%.2f ms", e), sprintf("pty %.2f ms", p), sprintf("%+.2f ms", e - p), "<= 10 ms", e <= 10 ? "yes" : "NO", loadOf("termecho"))
  }
  if ("checkpoints.compare_ms" in v) {
    c = v["checkpoints.compare_ms"]; f = v["checkpoints.find_ms"]; q = c / f
    row("command before+after, 100k, nothing changed", sprintf("%.2f ms", c), sprintf("find %.2f ms", f), sprintf("%.2f", q), "<= 0.5", q <= 0.5 ? "yes" : "NO")
    f = v["checkpoints.find_stat_ms"]; q = c / f
    row("the same beside find printing that metadata", sprintf("%.2f ms", c), sprintf("find -printf %.2f ms", f), sprintf("%.2f", q), "<= 0.5", q <= 0.5 ? "yes" : "NO")
    d = v["checkpoints.compare100_ms"] - c
    row("same, 100 files changed: more than none", sprintf("%.2f ms", v["checkpoints.compare100_ms"]), sprintf("none %.2f ms", c), sprintf("%+.0f ms", d), "<= +500 ms", d <= 500 ? "yes" : "NO")
    b = v["checkpoints.ten_steps_bytes"] / 1000000
    row("journal: 10 steps rewriting a 1 MB file", sprintf("%.3f MB", b), "11 versions 11 MB", "-", "<= 11 MB", b <= 11 ? "yes" : "NO")
    s1 = v["checkpoints.save_marked_ms"]; s0 = v["checkpoints.save_ms"]; q = s1 / s0
    row("1 MB save, recorded in the journal", sprintf("%.2f ms", s1), sprintf("plain %.2f ms", s0), sprintf("%.2f", q), "<= 1.10", q <= 1.10 ? "yes" : "NO")
  }
  a = v["small.agent"]; r = v["small.nginx"]
  if (a != "" && r != "") {
    q = a / r
    row("4 KB reads, wrk 32 connections, 10 s", sprintf("%.0f req/s", a), sprintf("nginx %.0f req/s", r), sprintf("%.2f", q), ">= 1.1", q >= 1.1 ? "yes" : "NO")
  }
  # Reads alone (BENCH_ONLY=reads): also 1 MB and 1 GB, and with BENCH_BEFORE two turns of each agent.
  split(" before1. after1. before2. after2.", prefixes, " ")
  for (i = 1; i <= 5; i++) {
    p = prefixes[i]; who = p == "" ? "" : substr(p, 1, length(p) - 1) ": "
    if (!partial || !((p "read1g.agent") in v)) continue
    if (p != "") timed(who "read of a 100 MB file", p "read", "nginx", 1.5)
    timed(who "read of a 1 MB file", p "read1m", "nginx", "")
    timed(who "read of a 1 GB file", p "read1g", "nginx", "")
    a = v[p "small.agent"]; r = v[p "small.nginx"]
    if (p != "" && a != "" && r != "") {
      q = a / r
      row(who "4 KB reads, wrk 32 connections, 10 s", sprintf("%.0f req/s", a), sprintf("nginx %.0f req/s", r), sprintf("%.2f", q), ">= 1.1", q >= 1.1 ? "yes" : "NO")
    }
  }
  a = v["small.agent"]
  if ("held.idle.threads" in v) {
    t = v["held.idle.threads"]; m = v["held.idle.rss_kb"] / 1024
    row("10,000 idle kept-alive connections", sprintf("%d thr, %.1f MB", t, m), sprintf("%d open", v["held.idle.open"]), "-", "<= 16, 64 MB", t <= 16 && m < 64 && v["held.idle.open"] == 10000 ? "yes" : "NO")
  }
  # p99 of small requests while other work holds threads, beside the same requests alone.
  if ("load_agent.alone" in v) {
    alone = v["load_agent.alone"]
    if ("load_agent.beside_command_and_pipe" in v) {
      q = v["load_agent.beside_command_and_pipe"] / alone
      row("4 KB reads p99, beside 60 s command + pipe", sprintf("%.1f ms", v["load_agent.beside_command_and_pipe"]), sprintf("alone %.1f ms", alone), sprintf("%.2f", q), "<= 2", q <= 2 ? "yes" : "NO")
    }
    if ("load_agent.beside_60_commands" in v)
      row("4 KB reads p99, beside 60 blocking commands", sprintf("%.1f ms", v["load_agent.beside_60_commands"]), sprintf("alone %.1f ms", alone), "-", "<= 50 ms", v["load_agent.beside_60_commands"] <= 50 ? "yes" : "NO")
    if ("load_agent.beside_2000_idle_200_stalled" in v)
      row("4 KB reads p99, 2,000 idle + 200 stalled", sprintf("%.1f ms", v["load_agent.beside_2000_idle_200_stalled"]), sprintf("alone %.1f ms", alone), "-", "<= 50 ms", v["load_agent.beside_2000_idle_200_stalled"] <= 50 ? "yes" : "NO")
  }
  if ("load_agent.failed" in v) row("4 KB reads under load", "failed", "-", "-", "-", "NO")
  if ("load_bridge.alone" in v) {
    alone = v["load_bridge.alone"]
    if ("load_bridge.beside_200_waiting_prompts" in v)
      row("bridge /health p99, 200 waiting prompts", sprintf("%.1f ms", v["load_bridge.beside_200_waiting_prompts"]), sprintf("alone %.1f ms", alone), "-", "<= 50 ms", v["load_bridge.beside_200_waiting_prompts"] <= 50 ? "yes" : "NO")
    if ("load_bridge.beside_2000_idle_200_stalled" in v)
      row("bridge /health p99, 2,000 idle + 200 stalled", sprintf("%.1f ms", v["load_bridge.beside_2000_idle_200_stalled"]), sprintf("alone %.1f ms", alone), "-", "<= 50 ms", v["load_bridge.beside_2000_idle_200_stalled"] <= 50 ? "yes" : "NO")
  }
  if ("load_bridge.failed" in v) row("bridge /health under load", "failed", "-", "-", "-", "NO")
  if ("held.stalled.threads" in v)
    row("1,000 heads whose body never comes", sprintf("%d thr, %.1f MB", v["held.stalled.threads"], v["held.stalled.rss_kb"] / 1024), sprintf("%d open", v["held.stalled.open"]), "-", "-", "-")
  # Saves: without a prefix in a whole run; BENCH_BEFORE gives two turns of an older agent and this one.
  split(" before1. after1. before2. after2.", prefixes, " ")
  for (i = 1; i <= 5; i++) {
    p = prefixes[i]; who = p == "" ? "" : substr(p, 1, length(p) - 1) ": "
    if (!((p "write10m.agent") in v)) continue
    timed(who "save of a 4 KB file", p "write4k", "cpsync", 0.75)
    timed(who "save of a 1 MB file", p "write1m", "cpsync", 0.75)
    timed(who "save of a 10 MB file", p "write10m", "cpsync", 0.75)
    timed(who "save of a 100 MB file", p "write100m", "cpsync", 1.2)
    g10 = v[p "savememory10m.growth_kb"] / 1024; g100 = v[p "savememory100m.growth_kb"] / 1024
    # Flat: the 100 MB save may not hold more than the 10 MB one did, give or take 2 MB of noise.
    row(who "save: resident growth, 10 / 100 MB", sprintf("%.1f / %.1f MB", g10, g100), "-", "-", "flat", g100 <= g10 + 2 ? "yes" : "NO")
  }
  if ("checks.gate_ns" in v && a != "") {
    # The time of the checks per request over the time a 4 KB read takes of the agent throughput
    # (no apostrophe here: this program is quoted for the shell).
    c = v["checks.gate_ns"] + v["checks.registry_ns"]
    q = c * a / 1e9
    row("request checks: gate + registry per request", sprintf("%.0f ns", c), sprintf("4 KB read %.1f us", 1e6 / a), sprintf("%.4f", q), "<= 0.03", q <= 0.03 ? "yes" : "NO")
  }
  timed("echo hi through /api/exec/run", "exec", "sh", 1.5)
  if ("stream.agent_delay_ms" in v) {
    sd = v["stream.agent_delay_ms"]
    row("streamed command: line written to line read", sprintf("%.2f ms", sd), sprintf("pipe %.2f ms", v["stream.direct_delay_ms"]), sprintf("%+.2f ms", sd - v["stream.direct_delay_ms"]), "<= 5 ms", sd <= 5 ? "yes" : "NO")
    streamParts = sprintf("Streamed command, 95th percentile of the delay: %.2f ms (pipe %.2f ms).\n", extra2["stream.agent_delay_ms"], extra2["stream.direct_delay_ms"])
  }
  # A run of some rows alone (BENCH_ONLY) has no start-up or memory figures.
  if ("startup_ms" in v) {
    s = v["startup_ms"]
    row("start-up: exec to first answered request", sprintf("%.2f ms", s), "-", "-", "<= 50 ms", s <= 50 ? "yes" : "NO")
  }
  if ("memory.reply_bytes" in v) {
    idle = v["memory.idle_kb"] / 1024
    row("resident size idle", sprintf("%.1f MB", idle), "-", "-", "<= 15 MB", idle <= 15 ? "yes" : "NO")
    peak = v["memory.peak_kb"] * 1024; reply = v["memory.reply_bytes"]
    q = peak / reply
    row("peak resident size during the tree", sprintf("%.1f MB", peak / 1048576), sprintf("reply %.1f MB", reply / 1048576), sprintf("%.2f", q), "<= 4", q <= 4 ? "yes" : "NO")
  }
  if ("studio.ms" in v) {
    st = v["studio.ms"] / 1000
    row("studio: navigation to editor ready, file shown", sprintf("%.2f s", st), "-", "-", "<= 1.5 s", st <= 1.5 ? "yes" : "NO")
    studioParts = sprintf("Studio, median from the navigation: signed in %.2f s, editor ready %.2f s, file shown %.2f s.\n", v["studio.signed_in_ms"] / 1000, v["studio.editor_ready_ms"] / 1000, st)
  } else if (!partial) {
    row("studio: navigation to editor ready, file shown", "not measured", "-", "-", "<= 1.5 s", "n/a")
  }
  if ("bridge.prompt_ms" in v) {
    d = v["bridge.prompt_ms"] - v["bridge.direct_ms"]
    row("bridge: a short streamed prompt", sprintf("%.2f ms", v["bridge.prompt_ms"]), sprintf("direct %.2f ms", v["bridge.direct_ms"]), sprintf("%+.2f ms", d), "<= +2 ms", d <= 2 ? "yes" : "NO")
    # The reply is one JSON string, so the answer is held once whatever is done; "flat"
    # is what the bridge holds beyond it, the same for a 1 MB and an 8 MB answer.
    g1 = (v["bridge.long1mb_peak_kb"] - v["bridge.idle_kb"]) / 1024; g8 = (v["bridge.long8mb_peak_kb"] - v["bridge.idle_kb"]) / 1024
    a1 = extra2["bridge.long1mb_peak_kb"] / 1048576; a8 = extra2["bridge.long8mb_peak_kb"] / 1048576
    row("bridge: resident growth, 1 MB / 8 MB answer", sprintf("%.1f / %.1f MB", g1, g8), sprintf("idle %.1f MB", v["bridge.idle_kb"] / 1024), sprintf("x%.2f", g8 / a8), "flat+1x", g8 - a8 <= (g1 - a1 > 1 ? g1 - a1 : 1) + 1 ? "yes" : "NO")
  }
  if ("assistant.enter_to_first_token_ms" in v) {
    d = v["assistant.enter_to_first_token_ms"] - v["assistant.direct_first_token_ms"]
    row("assistant: Enter to first token (studio, agent, bridge)", sprintf("%.2f ms", v["assistant.enter_to_first_token_ms"]), sprintf("direct %.2f ms", v["assistant.direct_first_token_ms"]), sprintf("%+.2f ms", d), "<= +5 ms", d <= 5 ? "yes" : "NO")
    d = v["assistant.enter_at_once_first_token_ms"] - v["assistant.direct_first_token_ms"]
    row("assistant: the same, Enter at once (proof on the path)", sprintf("%.2f ms", v["assistant.enter_at_once_first_token_ms"]), sprintf("direct %.2f ms", v["assistant.direct_first_token_ms"]), sprintf("%+.2f ms", d), "-", "-")
    b = extra2["assistant.requests_before_first_token"]
    row("assistant: requests to the bridge before the first token", sprintf("%d", b), "-", "-", "1", b == 1 ? "yes" : "NO")
  }
  if ("bridge.first_token_bridge_ms" in v) {
    d = v["bridge.first_token_bridge_ms"] - v["bridge.first_token_direct_ms"]
    row("bridge: first token, conversation form", sprintf("%.2f ms", v["bridge.first_token_bridge_ms"]), sprintf("direct %.2f ms", v["bridge.first_token_direct_ms"]), sprintf("%+.2f ms", d), "<= +2 ms", d <= 2 ? "yes" : "NO")
    r = (v["bridge.whole_answer_bridge_ms"] - v["bridge.whole_answer_direct_ms"]) / v["bridge.whole_answer_direct_ms"] * 100
    row("bridge: whole answer of 40 pieces", sprintf("%.1f ms", v["bridge.whole_answer_bridge_ms"]), sprintf("direct %.1f ms", v["bridge.whole_answer_direct_ms"]), sprintf("%+.1f %%", r), "<= +1 %", r <= 1 ? "yes" : "NO")
    row("bridge: model server requests per prompt", v["bridge.upstream_requests_per_prompt"], "", "", "1", v["bridge.upstream_requests_per_prompt"] == 1 ? "yes" : "NO")
  }
  # The first visits beside the editor library alone (the floor page), on every core
  # and on two (taskset -c 0,1): to the file shown and a key taken.
  split("visit visit2c", visitPrefixes, " ")
  for (i = 1; i <= 2; i++) {
    p = visitPrefixes[i]; cores = p == "visit" ? "" : ", 2 cores"
    if (!((p ".cold_ms") in v)) continue
    split("cold warm third", turns, " ")
    # cold: an empty profile; warm: the same browser again; third: its code cache found.
    split("cold visit|warm visit|third visit", turnNames, "|")
    for (j = 1; j <= 3; j++) {
      t = turns[j]; a = v[p "." t "_ms"] / 1000; f = v[p ".floor_" t "_ms"] / 1000
      if (f > 0) { q = a / f; row(turnNames[j] cores ": file shown, key taken", sprintf("%.3f s", a), sprintf("floor %.3f s", f), sprintf("%.2f", q), "<= 1.1", q <= 1.1 ? "yes" : "NO") }
      else row(turnNames[j] cores ": file shown, key taken", sprintf("%.3f s", a), "-", "-", "-", "-")
      if ((p "." t "_ready_ms") in v) row(turnNames[j] cores ": editor ready", sprintf("%.3f s", v[p "." t "_ready_ms"] / 1000), "-", "-", "-", "-")
    }
  }
  if ("large.rows" in v) {
    u = v["large.sidebar_usable_ms"] / 1000; lt = v["large.sidebar_longest_task_ms"]; ct = v["large.context_longest_task_ms"]
    row("large project (" v["large.rows"] " rows): sidebar usable", sprintf("%.2f s", u), "-", "-", "<= 0.2 s", u <= 0.2 ? "yes" : "NO")
    row("large project: longest task, tree drawn", sprintf("%.0f ms", lt), "-", "-", "<= 50 ms", lt <= 50 ? "yes" : "NO")
    row("large project: longest task, context built", sprintf("%.0f ms", ct), "-", "-", "<= 200 ms", ct <= 200 ? "yes" : "NO")
    o = v["large.open_longest_task_ms"]
    if (o != "") row("large project: longest task, opened as picked", sprintf("%.0f ms", o), "-", "-", "<= 50 ms", o <= 50 ? "yes" : "NO")
    largeParts = sprintf("Large project: every row received after %.2f s; the project context built in %.2f s.\n", v["large.sidebar_all_ms"] / 1000, v["large.context_ms"] / 1000)
  }
  if ("mentions.rows" in v) {
    a = v["mentions.at_first_ms"]; q = v["mentions.quick_first_ms"]
    row("large project: @ list, first list after the key", sprintf("%.1f ms", a), sprintf("Ctrl+P %.1f ms", q), sprintf("x%.2f", a / (q > 0 ? q : 1)), "<= 50 ms", a <= 50 ? "yes" : "NO")
    row("large project: @ list, a letter narrowing it", sprintf("%.1f ms", v["mentions.at_narrow_ms"]), sprintf("Ctrl+P %.1f ms", v["mentions.quick_narrow_ms"]), "-", "-", "-")
  }
  if ("treefirst1m.first_ms" in v) {
    f = v["treefirst1m.first_ms"]
    row("tree of 1M entries: first bytes of the body", sprintf("%.1f ms", f), sprintf("whole %.0f ms", v["treefirst1m.total_ms"]), "-", "<= 50 ms", f <= 50 ? "yes" : "NO")
  }
  split("10k 1m", sizes, " ")
  for (i = 1; i <= 2; i++) {
    k = "large" sizes[i]
    if (!((k ".rows") in v)) continue
    u = v[k ".sidebar_usable_ms"] / 1000; lt = v[k ".sidebar_longest_task_ms"] > v[k ".open_longest_task_ms"] ? v[k ".sidebar_longest_task_ms"] : v[k ".open_longest_task_ms"]
    row("project of " v[k ".rows"] " rows: sidebar usable", sprintf("%.2f s", u), "-", "-", "<= 0.8 s", u <= 0.8 ? "yes" : "NO")
    row("project of " v[k ".rows"] " rows: longest task", sprintf("%.0f ms", lt), "-", "-", "<= 50 ms", lt <= 50 ? "yes" : "NO")
  }
  print ""
  printf "%s", studioParts
  printf "%s", largeParts
  printf "%s", streamParts
  if ("memory.after_tree_kb" in v)
    printf "Also: resident size after the tree reply %.1f MB; after the first answer %.1f MB.\n", v["memory.after_tree_kb"] / 1024, v["first_answer_rss_kb"] / 1024
}' "$1"

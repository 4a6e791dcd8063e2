#!/bin/sh
# Prints the benchmark table from the "key value..." lines measure.sh collected.
# Usage: table.sh RESULTS_FILE
set -eu
awk '
{ v[$1] = $2; extra[$1] = $4 }
function row(work, agent, reference, ratio, target, met) {
  printf "| %-44s | %-16s | %-20s | %-8s | %-8s | %-4s |\n", work, agent, reference, ratio, target, met
}
function timed(work, key, refname, limit,   a, r, q) {
  a = v[key ".agent"]; r = v[key "." refname]
  if (a == "" || r == "") { row(work, "-", "-", "-", "<= " limit, "n/a"); return }
  q = a / r
  row(work, sprintf("%.2f ms", a), sprintf("%s %.2f ms", refname, r), sprintf("%.2f", q), "<= " limit, q <= limit ? "yes" : "NO")
}
END {
  print ""
  printf "Medians of interleaved rounds (agent and reference alternate within each round).\n"
  printf "Load average %s at the start, %s at the end, on %s cores: single figures are noisy.\n\n", v["load.start"], v["load.end"], v["cores"]
  row("work", "agent", "reference", "ratio", "target", "met")
  row("--------------------------------------------", "----------------", "--------------------", "--------", "--------", "----")
  timed("tree, " v["tree.entries"] " entries (node_modules, .git skipped)", "tree", "find", 1.5)
  timed("read of a 100 MB file", "read", "nginx", 1.5)
  a = v["small.agent"]; r = v["small.nginx"]
  if (a != "" && r != "") {
    q = a / r
    row("4 KB reads, wrk 32 connections, 10 s", sprintf("%.0f req/s", a), sprintf("nginx %.0f req/s", r), sprintf("%.2f", q), ">= 0.5", q >= 0.5 ? "yes" : "NO")
  }
  timed("write of a 10 MB file", "write", "cp", 3)
  timed("echo hi through /api/exec/run", "exec", "sh", 1.5)
  s = v["startup_ms"]
  row("start-up: exec to first answered request", sprintf("%.2f ms", s), "-", "-", "<= 50 ms", s <= 50 ? "yes" : "NO")
  idle = v["memory.idle_kb"] / 1024
  row("resident size idle", sprintf("%.1f MB", idle), "-", "-", "<= 15 MB", idle <= 15 ? "yes" : "NO")
  peak = v["memory.peak_kb"] * 1024; reply = v["memory.reply_bytes"]
  q = peak / reply
  row("peak resident size during the tree", sprintf("%.1f MB", peak / 1048576), sprintf("reply %.1f MB", reply / 1048576), sprintf("%.2f", q), "<= 4", q <= 4 ? "yes" : "NO")
  if ("studio.ms" in v) {
    st = v["studio.ms"] / 1000
    row("studio: navigation to editor ready, file shown", sprintf("%.2f s", st), "-", "-", "<= 1.5 s", st <= 1.5 ? "yes" : "NO")
    studioParts = sprintf("Studio, median from the navigation: signed in %.2f s, editor ready %.2f s, file shown %.2f s.\n", v["studio.signed_in_ms"] / 1000, v["studio.editor_ready_ms"] / 1000, st)
  } else {
    row("studio: navigation to editor ready, file shown", "not measured", "-", "-", "<= 1.5 s", "n/a")
  }
  print ""
  printf "%s", studioParts
  printf "Also: resident size after the tree reply %.1f MB; after the first answer %.1f MB.\n", v["memory.after_tree_kb"] / 1024, v["first_answer_rss_kb"] / 1024
}' "$1"

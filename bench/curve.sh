#!/bin/sh
# The cost curve: the tree at 10k, 100k and 1M entries beside find (time ratio,
# peak memory against the reply's size), the code map's first build at the same
# sizes beside ctags -R, the text search beside grep, the checkpoint scan beside find printing the same metadata,
# and reads of 1 MB, 100 MB and 1 GB beside nginx, as a
# table and as bench/out/curve.png.
# Usage: curve.sh RESULTS_FILE OUT_DIR
set -eu
results=$1
out=$2
data=$out/curve.dat
awk -v data="$data" '
{ v[$1] = $2 }
function ratio(a, r) { return (a != "" && r != "" && r > 0) ? a / r : -1 }
# A figure not measured (a BENCH_ONLY run, a size left out) is a gap in the plot, not a fall to -1.
function dat(x) { return x < 0 ? "NaN" : x }
END {
  print ""
  print "Cost curve (medians of interleaved rounds; ratio = agent / reference):"
  # growth/reply leaves out the idle size of the agent, which dwarfs a small reply.
  printf "| %-22s | %-12s | %-14s | %-6s | %-10s | %-10s | %-11s | %-13s |\n", "tree", "agent", "find", "ratio", "peak RSS", "reply", "peak/reply", "growth/reply"
  printf "|%s|\n", "------------------------|--------------|----------------|--------|------------|------------|-------------|---------------"
  split("10k 100k 1M", sizes, " ")
  split("tree10k tree tree1m", tkeys, " ")
  split("memory10k memory memory1m", mkeys, " ")
  print "# tree: entries ratio peak/reply" > data
  for (i = 1; i <= 3; i++) {
    a = v[tkeys[i] ".agent"]; r = v[tkeys[i] ".find"]
    peak = v[mkeys[i] ".peak_kb"] * 1024; reply = v[mkeys[i] ".reply_bytes"]
    idle = v[mkeys[i] ".idle_kb"] * 1024
    q = ratio(a, r); m = ratio(peak, reply); g = ratio(peak - idle, reply)
    printf "| %-22s | %9.1f ms | find %6.1f ms | %6.2f | %7.1f MB | %7.1f MB | %11.2f | %13.2f |\n", sizes[i] " entries", a, r, q, peak / 1048576, reply / 1048576, m, g
    entries = (sizes[i] == "10k") ? 10000 : (sizes[i] == "100k") ? 100000 : 1000000
    print entries, dat(q), dat(m) >> data
  }
  print "" >> data; print "" >> data
  print ""
  # The code map: first build beside ctags -R, and the refresh after one change.
  printf "| %-22s | %-12s | %-16s | %-6s | %-12s |\n", "code map", "first build", "ctags -R", "ratio", "refresh"
  printf "|%s|\n", "------------------------|--------------|------------------|--------|--------------"
  split("codemap10k codemap codemap1m", ckeys, " ")
  print "# code map: entries ratio" >> data
  for (i = 1; i <= 3; i++) {
    a = v[ckeys[i] ".agent"]; r = v[ckeys[i] ".ctags"]; f = v[ckeys[i] "_refresh.agent"]
    q = ratio(a, r)
    printf "| %-22s | %9.1f ms | ctags %7.1f ms | %6.2f | %9.2f ms |\n", sizes[i] " entries", a, r, q, f
    entries = (sizes[i] == "10k") ? 10000 : (sizes[i] == "100k") ? 100000 : 1000000
    print entries, dat(q) >> data
  }
  print "" >> data; print "" >> data
  print ""
  # The text search beside grep -rnIF with the same skips, every file read.
  printf "| %-22s | %-12s | %-16s | %-6s |\n", "text search", "agent", "grep -rnIF", "ratio"
  printf "|%s|\n", "------------------------|--------------|------------------|--------"
  split("search10k search search1m", skeys, " ")
  print "# search: entries ratio" >> data
  for (i = 1; i <= 3; i++) {
    a = v[skeys[i] ".agent"]; r = v[skeys[i] ".grep"]
    q = ratio(a, r)
    printf "| %-22s | %9.1f ms | grep %9.1f ms | %6.2f |\n", sizes[i] " entries", a, r, q
    entries = (sizes[i] == "10k") ? 10000 : (sizes[i] == "100k") ? 100000 : 1000000
    print entries, dat(q) >> data
  }
  print "" >> data; print "" >> data
  print ""
  # git status through the agent beside git status --porcelain=v2 alone, 100 files changed.
  printf "| %-22s | %-12s | %-16s | %-6s |\n", "git status", "agent", "git alone", "ratio"
  printf "|%s|\n", "------------------------|--------------|------------------|--------"
  split("gitstatus10k gitstatus gitstatus1m", gkeys, " ")
  print "# git status: files ratio" >> data
  for (i = 1; i <= 3; i++) {
    a = v[gkeys[i] ".agent"]; r = v[gkeys[i] ".git"]
    q = ratio(a, r)
    printf "| %-22s | %9.1f ms | git %10.1f ms | %6.2f |\n", sizes[i] " files", a, r, q
    entries = (sizes[i] == "10k") ? 10000 : (sizes[i] == "100k") ? 100000 : 1000000
    print entries, dat(q) >> data
  }
  print "" >> data; print "" >> data
  print ""
  # The checkpoint scan: a recorded command with nothing changed, less the same unrecorded,
  # beside find printing the metadata the journal compares.
  printf "| %-22s | %-12s | %-16s | %-6s |\n", "checkpoint scan", "before+after", "find -printf", "ratio"
  printf "|%s|\n", "------------------------|--------------|------------------|--------"
  split("checkpoints10k checkpoints checkpoints1m", pkeys, " ")
  print "# checkpoint scan: entries ratio" >> data
  for (i = 1; i <= 3; i++) {
    a = v[pkeys[i] ".compare_ms"]; r = v[pkeys[i] ".find_stat_ms"]
    q = ratio(a, r)
    printf "| %-22s | %9.1f ms | find %9.1f ms | %6.2f |\n", sizes[i] " entries", a, r, q
    entries = (sizes[i] == "10k") ? 10000 : (sizes[i] == "100k") ? 100000 : 1000000
    print entries, dat(q) >> data
  }
  print "" >> data; print "" >> data
  print ""
  printf "| %-22s | %-12s | %-14s | %-6s |\n", "read", "agent", "nginx", "ratio"
  printf "|%s|\n", "------------------------|--------------|----------------|--------"
  split("1m read 1g", rkeys, " ")
  split("1 MB,100 MB,1 GB", rnames, ",")
  split("1 100 1024", rmb, " ")
  print "# read: megabytes ratio" >> data
  for (i = 1; i <= 3; i++) {
    a = v[(rkeys[i] == "read" ? "read" : "read" rkeys[i]) ".agent"]
    r = v[(rkeys[i] == "read" ? "read" : "read" rkeys[i]) ".nginx"]
    q = ratio(a, r)
    printf "| %-22s | %9.2f ms | nginx %5.1f ms | %6.2f |\n", rnames[i], a, r, q
    print rmb[i], dat(q) >> data
  }
}' "$results"

if command -v gnuplot >/dev/null; then
  gnuplot <<PLOT
set terminal pngcairo size 900,420 font ",10"
set output "$out/curve.png"
set multiplot layout 1,2
set logscale x
set grid
set key top left
set title "agent against each reference"
set xlabel "entries"
set yrange [0:*]
plot "$data" index 0 using 1:2 with linespoints title "time ratio (agent / find)", \
     "$data" index 0 using 1:3 with linespoints title "peak RSS / reply size", \
     "$data" index 1 using 1:2 with linespoints title "code map first build / ctags -R", \
     "$data" index 2 using 1:2 with linespoints title "text search / grep -rnIF", \
     "$data" index 3 using 1:2 with linespoints title "git status / git alone", \
     "$data" index 4 using 1:2 with linespoints title "checkpoint scan / find -printf"
set title "read: agent against nginx"
set xlabel "file size (MB)"
plot "$data" index 5 using 1:2 with linespoints title "time ratio (agent / nginx)"
unset multiplot
PLOT
  echo "Plot: $out/curve.png"
fi

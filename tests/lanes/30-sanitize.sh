#!/bin/sh
# The unit tests, the black-box HTTP suite and the hostile-input suites against an
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan). Every report
# is written to a file of its own, and any such file fails the lane: a report in
# the agent can otherwise hide behind a test that only sees a dropped connection.
set -eu
cd "$(dirname "$0")/../.."
# -O1 with line tables only: reports still name file and line, the build is a third quicker,
# and without NDEBUG the libraries' own assertions are checked too.
scripts/build.sh build-asan -DVANTREL_SANITIZE=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
reports=$(pwd)/build-asan/reports
rm -rf "$reports"
mkdir -p "$reports"
asan="halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$reports/asan"
ubsan="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
status=0
ASAN_OPTIONS="$asan:detect_leaks=1" UBSAN_OPTIONS="$ubsan" \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" || status=1
# The agent is ended with SIGKILL, so leaks are not looked for there.
export VANTREL_EXTRA_ENV="{\"ASAN_OPTIONS\":\"$asan:detect_leaks=0\",\"UBSAN_OPTIONS\":\"$ubsan\"}"
tests/http/run.sh "$(pwd)/build-asan/vantrel" || status=1
# The hostile-input suites; load and faults say little more under the sanitizers.
tests/attack/run.sh "$(pwd)/build-asan/vantrel" \
  tests/attack/senders.test.mjs tests/attack/paths.test.mjs tests/attack/malformed.test.mjs || status=1
if [ -n "$(ls -A "$reports")" ]; then
  echo "sanitizer reports:"
  for report in "$reports"/*; do
    echo "--- $report"
    head -40 "$report"
  done
  status=1
fi
exit $status

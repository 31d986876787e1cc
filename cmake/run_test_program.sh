#!/usr/bin/env bash
# Runs one test program for ctest and judges it by what it did:
#   run_test_program.sh <skip log> <program's name> <seconds> <command> [arguments...]
#
# - It fails when the program exits with a failure or prints a GoogleTest
#   failure ("[  FAILED  ]"): a skip never hides one, whatever else the
#   output holds.
# - It fails when a GoogleTest filter ran no test at all: a filter that names
#   no test proves nothing.
# - Each case that skipped is printed once more with its reason, and the same
#   line goes to the skip log, which the test command prints after ctest (a
#   passing entry's output is not shown). An entry whose cases all skipped
#   exits with 77, which ctest counts as skipped (SKIP_RETURN_CODE); one where
#   some passed passes, its skips in the log.
# - When the program ends in the middle of a case (a crash, an abort, a
#   sanitizer's report), it names that case: one program runs many cases.
# - A program still running after <seconds> is stopped (TERM, KILL 20 s
#   later, to its whole process group) and fails, naming the case it was in:
#   a hang fails within its entry's allowance, and ctest's own timeout, a
#   minute later, only backs this one up.
# Everything else (a list of the tests, a program that is no GoogleTest
# program) passes through as it is.
set -uo pipefail
log=$1
program=$2
seconds=$3
shift 3
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# GoogleTest's own skip marker is shown as "[  skipped ]": a skip pattern on
# the marker (GoogleTest's own discovery gives every case one) would make
# ctest follow a skip over a failure.
timeout --kill-after=20 "$seconds" "$@" 2>&1 | tee "$output" | sed -u 's/^\[  SKIPPED \]/[  skipped ]/'
code=${PIPESTATUS[0]}
timed_out=0
# timeout's own codes: 124 after TERM, 137 after KILL.
if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
  timed_out=1
fi

# One pass over the output: the skipped cases with their reasons, how many
# cases passed, whether one failed, whether a run of tests ran none and the
# case that started but never ended.
summary=$(tr -d '\r' <"$output" | awk '
  /^\[ RUN      \] / { name = $4; reason = ""; collecting = 0; next }
  /: Skipped$/ && name != "" { collecting = 1; next }
  /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
    gsub(/^[ ]+|[ ]+$/, "", reason)
    print "skipped " $4 ": " (reason == "" ? "(no reason given)" : reason)
    name = ""; collecting = 0; next
  }
  /^\[       OK \] / { passed++; name = ""; collecting = 0; next }
  /^\[  FAILED  \] / { failed = 1; name = ""; collecting = 0; next }
  /^\[==========\] 0 tests from 0 test suites ran/ { none = 1 }
  collecting { reason = reason " " $0 }
  END {
    print "passed " passed + 0; print "failed " failed + 0; print "none " none + 0
    if (name != "") print "unfinished " name
  }
')

skips=$(grep '^skipped ' <<<"$summary" || true)
passed=$(sed -n 's/^passed //p' <<<"$summary")
failed=$(sed -n 's/^failed //p' <<<"$summary")
none=$(sed -n 's/^none //p' <<<"$summary")
unfinished=$(sed -n 's/^unfinished //p' <<<"$summary")

where="$program${ORVANTA_SIMD:+ at ORVANTA_SIMD=$ORVANTA_SIMD}"
if [ -n "$skips" ]; then
  echo
  while IFS= read -r line; do
    echo "$where: $line"
    echo "$where: $line" >>"$log"
  done <<<"$skips"
fi

if [ "$timed_out" -eq 1 ]; then
  echo
  if [ -n "$unfinished" ]; then
    echo "$where: $unfinished did not finish: stopped after the entry's $seconds s (it hangs, or is far slower than it was)"
  else
    echo "$where: stopped after the entry's $seconds s, in no case (it hangs before, between or after its cases)"
  fi
  exit 1
fi
if [ "$code" -ne 0 ]; then
  if [ -n "$unfinished" ]; then
    echo "$where: $unfinished did not finish: the program ended with $code inside it"
  fi
  exit "$code"
fi
if [ -n "$unfinished" ]; then
  echo "$where: $unfinished did not finish, though the program ended with 0"
  exit 1
fi
if [ "$failed" -ne 0 ]; then
  echo "$where: a test failed, though the program ended with 0"
  exit 1
fi
if [ "$none" -ne 0 ]; then
  echo "$where: the filter ran no test"
  exit 1
fi
if [ -n "$skips" ] && [ "$passed" -eq 0 ]; then
  exit 77
fi
exit 0

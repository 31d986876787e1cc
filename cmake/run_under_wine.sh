#!/usr/bin/env bash
# Runs one Windows test program under wine for ctest: run_under_wine.sh <wine> <program> [arguments...]
#
# Every test program prints before it can fail (GoogleTest's banner comes
# first). When wine ends with a failure before the program printed a byte, the
# program never ran: wine could not start it, which a machine under load does
# now and then. Such a start is tried once more, saying so; a program that ran
# and failed keeps its failure.
#
# The loader wine runs on can also trip over its own teardown after the
# program ended ("Inconsistency detected by ld.so: dl-fini.c"). A GoogleTest
# program that printed its passed summary and no failure before that keeps its
# pass, saying so.
set -uo pipefail
wine=$1
shift
output=$(mktemp)
trap 'rm -f "$output"' EXIT

run() {
  "$wine" "$@" 2>&1 | tee "$output"
  return "${PIPESTATUS[0]}"
}

started=$(date +%s%N)
run "$@"
code=$?
if [ "$code" -ne 0 ] && [ ! -s "$output" ]; then
  echo "wine ended with code $code after $((($(date +%s%N) - started) / 1000000)) ms before the program printed anything; starting it once more"
  run "$@"
  code=$?
fi
if [ "$code" -ne 0 ] && grep -q 'Inconsistency detected by ld.so: dl-fini.c' "$output" \
   && grep -q '^\[  PASSED  \]' "$output" && ! grep -q '^\[  FAILED  \]' "$output"; then
  echo "wine ended with code $code in the loader's teardown after every test passed"
  code=0
fi
exit "$code"

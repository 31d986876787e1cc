#!/usr/bin/env bash
# Passes every test: installs what is missing, builds both configurations and
# runs the native tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# the concurrency tests under ThreadSanitizer, a short run of every fuzz target,
# and the portable tests of the windows build under wine. Each ctest run is
# followed by the cases that skipped, with their reasons; the stages' times
# close the run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Each stage's wall time and the processor time its commands took (user and
# system, from bash's own count of its children).
stages=()
stage_name=""
stage_start=0
stage_cpu=0
# `times` runs in this shell, not in a command substitution's subshell, which
# would report its own (empty) children.
cpu_times_file=$(mktemp)
cpu_now=0
read_cpu_seconds() {
  times >"$cpu_times_file"
  cpu_now=$(tail -n 1 "$cpu_times_file" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }')
}
step() {
  end_stage
  stage_name="$*"
  stage_start=$(date +%s)
  read_cpu_seconds
  stage_cpu=$cpu_now
  printf '\n== %s == %s\n' "$*" "$(date +%T)"
}
end_stage() {
  if [ -n "$stage_name" ]; then
    read_cpu_seconds
    stages+=("$(printf '%6d s wall %7d s processor  %s' $(($(date +%s) - stage_start)) \
                $((cpu_now - stage_cpu)) "$stage_name")")
  fi
  stage_name=""
}
run_started=$(date +%s)
# The stages' times close the run, a failed one too.
print_stages() {
  end_stage
  printf '\n== stages ==\n'
  [ ${#stages[@]} -eq 0 ] || printf '%s\n' "${stages[@]}"
  printf '%6d s  in all\n' $(($(date +%s) - run_started))
  rm -f "$cpu_times_file"
}
trap print_stages EXIT

step "dependencies (scripts/deps.sh)"
if [ "$(id -u)" -eq 0 ]; then bash scripts/deps.sh; else sudo bash scripts/deps.sh; fi

# ctest in a build folder, then every case that skipped there with its reason
# (cmake/run_test_program.sh collects them: a passing entry's output is not
# shown). A failure still fails the run, after the skips are shown.
run_tests() {
  local folder=$1
  shift
  local skips="$folder/skipped_cases.txt"
  rm -f "$skips"
  local status=0
  "$@" || status=$?
  if [ -s "$skips" ]; then
    printf '\nskipped cases in %s (%d):\n' "$folder" "$(wc -l <"$skips")"
    sort "$skips"
  else
    printf '\nskipped cases in %s: none\n' "$folder"
  fi
  return "$status"
}

# The test programs use precompiled headers; these let ccache reuse them.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths relative to the checkout, so a fresh clone reuses what other checkouts compiled.
export CCACHE_BASEDIR="$PWD"
. scripts/build_folder.sh

step "native build (g++, ASan + UBSan)"
hold_build_folder native
cmake --preset native >/dev/null
cmake --build --preset native
step "native tests"
run_tests build/native ctest --preset native
release_build_folder

# The windows build comes before the clang stages, and its tests under wine run
# beside them: the programs that open windows run one at a time (they count
# frames of a window timer) and leave a processor mostly idle, which the clang
# builds fill. Their output follows the clang stages; a failure fails the run
# there, after the output is shown.
step "windows build (mingw-w64, static runtime)"
hold_build_folder windows
cmake --preset windows >/dev/null
cmake --build --preset windows
wine_log=build/windows/tests-under-wine.log
wine_started=$(date +%s)
(run_tests build/windows xvfb-run -a ctest --preset windows) >"$wine_log" 2>&1 &
wine_tests=$!
printf '\nthe windows tests run under wine in the background (%s)\n' "$wine_log"
release_build_folder

# Waits for the tests under wine and shows what they printed; their status.
wine_status=0
wait_for_wine_tests() {
  [ -n "${wine_tests:-}" ] || return 0
  wait "$wine_tests" || wine_status=$?
  wine_tests=""
  cat "$wine_log"
  printf '\nwindows tests under wine: %d s from their start, status %d\n' $(($(date +%s) - wine_started)) "$wine_status"
}
# A failed clang stage still shows the wine tests' results before the run ends.
trap 'wait_for_wine_tests; print_stages' EXIT

if ls tests/*/*_threads_test.cpp >/dev/null 2>&1; then
  step "concurrency tests (clang, ThreadSanitizer)"
  hold_build_folder clang-checks
  cmake --preset clang-checks >/dev/null
  cmake --build --preset clang-checks --target orvanta_all_tests
  run_tests build/clang-checks ctest --preset clang-checks
  release_build_folder
fi

if ls tests/*/fuzz/*.cpp >/dev/null 2>&1; then
  step "fuzz targets (clang, libFuzzer, short runs)"
  hold_build_folder fuzz
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz --target orvanta_fuzzers
  ctest --test-dir build/fuzz -L fuzz --output-on-failure -j 2
  release_build_folder
fi

step "windows tests under wine (the rest of their time)"
wait_for_wine_tests
[ "$wine_status" -eq 0 ] || exit "$wine_status"
end_stage
printf '\n== all tests passed ==\n'

#!/usr/bin/env bash
# Passes every test: installs what is missing, builds what the main job builds
# as it builds it (scripts/main_builds.sh) and runs its programs, builds the
# test configurations and runs the native tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, a
# short run of every fuzz target, and the portable tests of the windows build
# under wine. Each ctest run is followed by the cases that skipped, with their
# reasons. Every stage runs and reports, also after one failed; the stages'
# times close the run, and the run fails when any stage failed, naming them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Each stage's wall time and the processor time its commands took (user and
# system, from bash's own count of its children).
stages=()
failed_stages=()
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
# Counts the current stage as failed, with why.
fail_stage() {
  failed_stages+=("$stage_name: $*")
  printf '\n** stage failed: %s: %s\n' "$stage_name" "$*"
}
# Runs a stage: its commands (a function and its arguments) stop at their
# first failure, which fails the stage; the run goes on with the next one.
# The stage's status is left in stage_status. `set -e` holds inside the
# subshell only where neither it nor this function is tested (`||`, `if`):
# call `stage` on its own.
stage_status=0
stage() {
  local name=$1
  shift
  step "$name"
  set +e
  (set -e; "$@")
  stage_status=$?
  set -e
  [ "$stage_status" -eq 0 ] || fail_stage "status $stage_status"
}
# A stage that cannot run because one it needs failed.
stage_not_run() {
  step "$1"
  fail_stage "not run: $2"
}
run_started=$(date +%s)
# The stages' times close the run, a failed one too, and the failed stages
# follow them.
print_stages() {
  end_stage
  printf '\n== stages ==\n'
  [ ${#stages[@]} -eq 0 ] || printf '%s\n' "${stages[@]}"
  printf '%6d s  in all\n' $(($(date +%s) - run_started))
  if [ ${#failed_stages[@]} -gt 0 ]; then
    printf '\n== failed stages (%d) ==\n' ${#failed_stages[@]}
    printf '%s\n' "${failed_stages[@]}"
  fi
  rm -f "$cpu_times_file"
}
trap print_stages EXIT

step "dependencies (scripts/deps.sh)"
if [ "$(id -u)" -eq 0 ]; then bash scripts/deps.sh; else sudo bash scripts/deps.sh; fi

# ctest in a build folder, then every case that skipped there with its reason
# (cmake/run_test_program.sh collects them: a passing entry's output is not
# shown). A failure still fails the stage, after the skips are shown.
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

# A stage that finds no files to build or run fails: `pattern` must match.
need_files() {
  local pattern=$1
  if ! compgen -G "$pattern" >/dev/null; then
    echo "no file matches $pattern: nothing to build or run" >&2
    return 1
  fi
}

# The test programs use precompiled headers; these let ccache reuse them.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Paths relative to the checkout, so a fresh clone reuses what other checkouts compiled.
export CCACHE_BASEDIR="$PWD"
. scripts/build_folder.sh
. scripts/main_builds.sh

# The main job's Linux half as it builds it (native-release: each library file
# compiled alone, with -Werror), and the programs it runs; its Windows half is
# built by the windows stage below. Every build starts with the check of the
# libraries' file-local names (cmake/check_file_local_names.py).
#
# It runs in the background from here on, at the lowest priority, so that it
# takes only what the stages below leave idle (their links, the stragglers of
# a test run, the processor the window programs under wine leave free); what
# is left of it runs at the end, where its output follows under its own
# heading.
main_job_linux() {
  build_main_release
  local log=build/native-release/main-programs.log
  if ! run_main_programs >"$log" 2>&1; then
    cat "$log"
    return 1
  fi
  tail -n 3 "$log"
}
mkdir -p build
main_job_log=build/main-job-linux.log
main_job_started=$(date +%s)
(renice -n 19 -p "$BASHPID" >/dev/null; set -e; main_job_linux) >"$main_job_log" 2>&1 &
main_job=$!
printf "\nthe main job's Linux build runs in the background at the lowest priority (%s)\n" "$main_job_log"

native_build() {
  hold_build_folder native
  configure_preset native
  cmake --build --preset native
}
native_tests() {
  hold_build_folder native
  run_tests build/native ctest --preset native --no-tests=error
}
stage "native build (g++, ASan + UBSan)" native_build
if [ "$stage_status" -eq 0 ]; then
  stage "native tests" native_tests
else
  stage_not_run "native tests" "the native build failed"
fi

# The windows build comes before the clang stages, and its tests under wine run
# beside them: the programs that open windows run one at a time (they count
# frames of a window timer) and leave a processor mostly idle, which the clang
# builds fill. Their output follows the clang stages, under its own heading.
windows_build() {
  build_main_windows all
}
wine_log=build/windows/tests-under-wine.log
wine_tests=""
stage "windows build (mingw-w64, static runtime)" windows_build
if [ "$stage_status" -eq 0 ]; then
  # The tests hold the build folder until they end.
  hold_build_folder windows
  wine_started=$(date +%s)
  (run_tests build/windows xvfb-run -a ctest --preset windows --no-tests=error) >"$wine_log" 2>&1 &
  wine_tests=$!
  release_build_folder
  printf '\nthe windows tests run under wine in the background (%s)\n' "$wine_log"
fi

concurrency_tests() {
  need_files 'tests/*/*_threads_test.cpp'
  hold_build_folder clang-checks
  configure_preset clang-checks
  cmake --build --preset clang-checks --target orvanta_all_tests
  run_tests build/clang-checks ctest --preset clang-checks --no-tests=error
}
stage "concurrency tests (clang, ThreadSanitizer)" concurrency_tests

fuzz_targets() {
  need_files 'tests/*/fuzz/*.cpp'
  hold_build_folder fuzz
  configure_preset fuzz
  cmake --build --preset fuzz --target orvanta_fuzzers
  ctest --test-dir build/fuzz -L fuzz --output-on-failure -j 2 --no-tests=error
}
stage "fuzz targets (clang, libFuzzer, short runs)" fuzz_targets

step "main job's Linux build (native-release) and its programs (the rest of their time)"
main_job_status=0
wait "$main_job" || main_job_status=$?
cat "$main_job_log" || true
printf "\nthe main job's Linux build and programs: %d s from their start, status %d\n" \
  $(($(date +%s) - main_job_started)) "$main_job_status"
[ "$main_job_status" -eq 0 ] || fail_stage "status $main_job_status"

if [ -n "$wine_tests" ]; then
  step "windows tests under wine (the rest of their time)"
  wine_status=0
  wait "$wine_tests" || wine_status=$?
  cat "$wine_log" || true
  printf '\nwindows tests under wine: %d s from their start, status %d\n' $(($(date +%s) - wine_started)) "$wine_status"
  [ "$wine_status" -eq 0 ] || fail_stage "status $wine_status"
else
  stage_not_run "windows tests under wine" "the windows build failed"
fi
end_stage

if [ ${#failed_stages[@]} -gt 0 ]; then
  exit 1
fi
printf '\n== all tests passed ==\n'

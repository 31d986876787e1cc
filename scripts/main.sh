#!/usr/bin/env bash
# The main job: installs what is missing, builds the deliverables for Linux and
# Windows, shows what they contain, and renders a short phrase through the
# plug-in into a WAV file. It builds only what it runs or ships; the test
# command builds the rest of the same two build folders.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# How long the whole job took closes its output, a failed run's too.
started=$(date +%s)
print_duration() {
  local status=$? seconds=$(($(date +%s) - started))
  printf '\nThe main job %s after %d s (%d min %02d s).\n' \
    "$([ "$status" -eq 0 ] && echo finished || echo failed)" "$seconds" $((seconds / 60)) $((seconds % 60))
}
trap print_duration EXIT

if [ "$(id -u)" -eq 0 ]; then bash scripts/deps.sh; else sudo bash scripts/deps.sh; fi

# As in the test command, so the two share the compiler cache: paths relative to
# the checkout, and the precompiled headers' time stamps not compared.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$PWD"

# The presets are configured as the test command and developers use them;
# only the build is narrowed to targets (scripts/main_builds.sh says which,
# for both commands).
. scripts/build_folder.sh
. scripts/main_builds.sh
build_main_windows
release_build_folder
build_main_release

echo
run_main_programs
echo "The phrase is in $(pwd)/build/native-release/orvanta-phrase.wav"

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

# The presets are configured as the test command and developers use them (the
# benchmarks stay on in native-release); only the build is narrowed to targets.
. scripts/build_folder.sh
hold_build_folder windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target orvanta_clap orvanta-migrate-presets
release_build_folder
hold_build_folder native-release
cmake --preset native-release >/dev/null
cmake --build --preset native-release --target orvanta_clap orvanta-param-summary orvanta-render-phrase

echo
build/native-release/tools/param_summary/orvanta-param-summary

# A short phrase played through the built plug-in, as a host would drive it.
echo
build/native-release/tools/render_phrase/orvanta-render-phrase --out build/native-release/orvanta-phrase.wav
echo "The phrase is in $(pwd)/build/native-release/orvanta-phrase.wav"

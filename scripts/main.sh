#!/usr/bin/env bash
# The main job: installs what is missing, builds the deliverables for Linux and
# Windows, shows what they contain, and renders a short phrase through the
# plug-in into a WAV file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then bash scripts/deps.sh; else sudo bash scripts/deps.sh; fi

export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake --preset native-release >/dev/null
cmake --build --preset native-release
cmake --preset windows >/dev/null
cmake --build --preset windows

echo
build/native-release/tools/param_summary/orvanta-param-summary

# A short phrase played through the built plug-in, as a host would drive it.
echo
build/native-release/tools/render_phrase/orvanta-render-phrase --out build/native-release/orvanta-phrase.wav
echo "The phrase is in $(pwd)/build/native-release/orvanta-phrase.wav"

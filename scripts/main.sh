#!/usr/bin/env bash
# The main job: installs what is missing, builds the deliverables for Linux and
# Windows, and shows what they contain.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then bash scripts/deps.sh; else sudo bash scripts/deps.sh; fi

cmake --preset native-release >/dev/null
cmake --build --preset native-release
cmake --preset windows >/dev/null
cmake --build --preset windows

echo
build/native-release/tools/param_summary/orvanta-param-summary

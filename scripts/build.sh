#!/usr/bin/env bash
# Configures and builds in build/ (incremental after the first run): the given targets, or all of
# them (the program, its tests and benchmarks).
#   scripts/build.sh                    everything
#   scripts/build.sh morvanel           the program alone
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
if (($#)); then
  cmake --build --preset default --target "$@"
else
  cmake --build --preset default
fi

#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh morvanel
exec scripts/as-root-without-sandbox build/bin/morvanel "$@"

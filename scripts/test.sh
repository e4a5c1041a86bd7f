#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# The window's tests need a display: one virtual screen for the whole run.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default
# Further stages: each is a script of its own (sanitizers, fuzzing, ...).
for stage in scripts/test.d/*.sh; do
  [[ -e $stage ]] || continue
  echo "== $stage"
  "$stage"
done

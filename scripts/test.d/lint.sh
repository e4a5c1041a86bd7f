#!/usr/bin/env bash
# Lints the sources: clang-format in check mode with the project's .clang-format, and clang-tidy
# with the project's .clang-tidy over every source file the default build compiles (build/ must be
# configured: its compile_commands.json says how each file is built). Prints one PASS or FAIL line
# and exits non-zero on any finding.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

fail() {
  echo "FAIL lint: $*"
  exit 1
}

mapfile -t sources < <(git ls-files '*.cc' '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  fail "clang-format would change the files above (clang-format -i FILE fixes them)"
fi

# The player page's script, with the ESLint package-lock.json pins (npm ci installs it) and the
# settings of eslint.config.mjs.
if ! node_modules/.bin/eslint --max-warnings 0 player/page/player.js; then
  fail "ESLint has findings in the player page's script (above)"
fi

[[ -e build/compile_commands.json ]] || fail "build/compile_commands.json is missing (scripts/build.sh)"
# The files the build compiles; headers are checked through them (.clang-tidy's HeaderFilterRegex).
mapfile -t units < <(git ls-files '*.cc' '*.cpp' | grep -v '^fuzz/')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run-clang-tidy -quiet -p build -j "$(nproc)" "${units[@]/#/$PWD/}" >"$log" 2>&1 ||
  grep -qE '(warning|error): ' "$log"; then
  grep -E -A3 '(warning|error): ' "$log" | head -n 200
  fail "clang-tidy has findings (above)"
fi
echo "PASS lint: clang-format and clang-tidy find nothing in ${#sources[@]} files"

#!/usr/bin/env bash
# Lints the sources: clang-format in check mode with the project's .clang-format, clang-tidy with
# the project's .clang-tidy over every source file the default build compiles (build/ must be
# configured: its compile_commands.json says how each file is built), shellcheck over every shell
# script and ESLint over the player page's script. Runs all four whatever the first finds; prints
# one PASS line, or a FAIL line per linter with findings, and exits non-zero on any finding.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

failures=()

mapfile -t sources < <(git ls-files '*.cc' '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  failures+=("clang-format would change the files above (clang-format -i FILE fixes them)")
fi

# The player page's script, with the ESLint package-lock.json pins (npm ci installs it) and the
# settings of eslint.config.mjs.
if ! node_modules/.bin/eslint --max-warnings 0 player/page/player.js; then
  failures+=("ESLint has findings in the player page's script (above)")
fi

log=$(mktemp)
database=$(mktemp -d)
trap 'rm -rf "$log" "$database"' EXIT
if [[ ! -e build/compile_commands.json ]]; then
  failures+=("build/compile_commands.json is missing, so clang-tidy cannot run (scripts/build.sh)")
else
  # The files the build compiles; headers are checked through them (.clang-tidy's
  # HeaderFilterRegex).
  mapfile -t units < <(git ls-files '*.cc' '*.cpp' | grep -v '^fuzz/')
  # The build's precompiled headers are GCC's, which clang cannot read: each file is read without
  # them, as it stands, which also finds a file that uses what it does not include.
  sed -E 's# -Winvalid-pch -include [^ ]*/cmake_pch\.hxx##' build/compile_commands.json \
    >"$database/compile_commands.json"
  if ! run-clang-tidy -quiet -p "$database" -j "$(nproc)" "${units[@]/#/$PWD/}" >"$log" 2>&1 ||
    grep -qE '(warning|error): ' "$log"; then
    grep -E -A3 '(warning|error): ' "$log" | head -n 200
    failures+=("clang-tidy has findings (above)")
  fi
fi

# The shell scripts: every tracked file whose first line starts a shell.
mapfile -t scripts < <(git ls-files -z | xargs -0 awk \
  'FNR == 1 && /^#!.*[\/ ](ba)?sh( |$)/ { print FILENAME } { nextfile }')
if ! shellcheck "${scripts[@]}"; then
  failures+=("shellcheck has findings in the scripts (above)")
fi

if ((${#failures[@]})); then
  printf 'FAIL lint: %s\n' "${failures[@]}"
  exit 1
fi
echo "PASS lint: clang-format and clang-tidy find nothing in ${#sources[@]} files, shellcheck" \
  "nothing in ${#scripts[@]} scripts, ESLint nothing in the player page"

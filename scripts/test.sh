#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test stage: ctest, then each script in
# scripts/test.d/ (the linters, the sanitizers, the fuzzers). A stage that fails does not stop the
# ones after it: each ends with a PASS or FAIL line and its time, the summary at the end repeats
# them, and the exit status is non-zero when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

summary=()
failed=0

# "42 s" or "3 min 05 s".
duration() {
  if (($1 < 60)); then
    echo "$1 s"
  else
    printf '%d min %02d s\n' $(($1 / 60)) $(($1 % 60))
  fi
}

# Records the result of a stage: its name, PASS or FAIL, and a note.
record() {
  summary+=("$2 $1 ($3)")
  echo "${summary[-1]}"
  [[ $2 == PASS ]] || failed=1
}

# Runs a stage, NAME COMMAND [ARGUMENT...], records its result and time, and gives its status.
run_stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  local took
  took=$(duration $((SECONDS - start)))
  if ((status == 0)); then
    record "$name" PASS "$took"
  else
    record "$name" FAIL "exit status $status, $took"
  fi
  return "$status"
}

run_stage install scripts/install-deps.sh
# The window's tests need a display: one virtual screen for the whole run. Binaries left by an
# earlier build must not pass for this one's.
if run_stage build scripts/build.sh; then
  run_stage ctest xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default
else
  record ctest FAIL "not run: the build failed"
fi
# Further stages: each is a script of its own, which builds what it needs.
for stage in scripts/test.d/*.sh; do
  [[ -e $stage ]] || continue
  run_stage "$(basename "$stage" .sh)" "$stage"
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test stage: ctest, and beside it, at the lowest
# priority, each script in scripts/test.d/ in turn (the fuzzers, the linters, the sanitizers). A
# stage that fails does not stop the others: each ends with a PASS or FAIL line and its time (the
# scripts' output follows ctest's), the summary at the end repeats them, and the exit status is
# non-zero when any stage failed.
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

# Runs the stages in scripts/test.d/ one after the other, at the lowest priority, each into a log
# of its own in LOGS with its status and time beside it. They lint, build and fuzz on the
# processors that the window's tests, which mostly wait for windows and servers, leave idle.
run_stages_behind() {
  local logs=$1 stage name start status
  for stage in scripts/test.d/*.sh; do
    [[ -e $stage ]] || continue
    name=$(basename "$stage" .sh)
    start=$SECONDS
    status=0
    nice -n 19 "$stage" >"$logs/$name.log" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$logs/$name.result"
  done
}

# Prints each stage's log and records its result, once all have ended.
report_stages_behind() {
  local logs=$1 stage name status took
  for stage in scripts/test.d/*.sh; do
    [[ -e $stage ]] || continue
    name=$(basename "$stage" .sh)
    echo "== $name"
    cat "$logs/$name.log"
    read -r status took <"$logs/$name.result"
    if ((status == 0)); then
      record "$name" PASS "$(duration "$took")"
    else
      record "$name" FAIL "exit status $status, $(duration "$took")"
    fi
  done
}

run_stage install scripts/install-deps.sh
# The window's tests need a display: one virtual screen for the whole run. Binaries left by an
# earlier build must not pass for this one's.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
if run_stage build scripts/build.sh; then
  # The further stages build what they need themselves; they run beside ctest, behind it.
  run_stages_behind "$logs" &
  behind=$!
  run_stage ctest xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset default
else
  record ctest FAIL "not run: the build failed"
  run_stages_behind "$logs" &
  behind=$!
fi
wait "$behind"
report_stages_behind "$logs"

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"

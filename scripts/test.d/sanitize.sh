#!/usr/bin/env bash
# Builds the core and its tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
# "sanitize" preset, build-sanitize/) and runs them; LeakSanitizer checks every test process for
# leaks as it exits. Prints one PASS or FAIL line and exits non-zero on failure.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1

fail() {
  echo "FAIL sanitize: $*"
  exit 1
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset sanitize && cmake --build --preset sanitize; } >"$log" 2>&1; then
  tail -n 60 "$log"
  fail "the sanitizer build does not build"
fi

# A leak check that cannot run (ptrace refused in a container, say) must not pass quietly: a
# deliberate leak built by the same compiler has to be reported first.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-sanitize/CMakeCache.txt)
canary=build-sanitize/leak_canary
printf 'int main() { return new int[4] == nullptr; }\n' |
  "$compiler" -x c++ -fsanitize=address -O0 - -o "$canary" || fail "cannot build the leak canary"
if ASAN_OPTIONS=detect_leaks=1 "$canary" >"$log" 2>&1 ||
  ! grep -q "LeakSanitizer: detected memory leaks" "$log"; then
  cat "$log"
  fail "LeakSanitizer does not report a deliberate leak here"
fi

if ! ctest --preset sanitize -j2; then
  fail "a test failed, or a sanitizer or the leak check reported a fault (see above)"
fi
echo "PASS sanitize: the core tests run clean under AddressSanitizer, UndefinedBehaviorSanitizer" \
  "and LeakSanitizer"

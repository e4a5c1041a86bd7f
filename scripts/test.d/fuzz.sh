#!/usr/bin/env bash
# Fuzzes the module scan: each libFuzzer target (fuzz/, the "fuzz" preset, build-fuzz/) runs for
# FUZZ_SECONDS seconds, 60 by default, from the seeds in fuzz/corpus/ and what earlier runs found
# in build-fuzz/corpus/. Prints a PASS or FAIL line per target; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
seconds=${FUZZ_SECONDS:-60}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "FAIL fuzz: the fuzz targets do not build"
  exit 1
fi

status=0
for target in split_at_marker extract_modules module_header; do
  dict=fuzz/markers.dict
  [[ $target == module_header ]] && dict=fuzz/module_header.dict
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  if build-fuzz/fuzz/${target}_fuzz -dict="$dict" -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "fuzz/corpus/$target" \
    >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*')
    echo "PASS fuzz $target: $runs executions in $seconds s, $coverage coverage points," \
      "corpus of $(find "$corpus" -type f | wc -l) inputs"
  else
    tail -n 60 "$log"
    echo "FAIL fuzz $target: the failing input is in $artifacts"
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Fuzzes the module scan (fuzz/, the "fuzz" preset, build-fuzz/), from the seeds in fuzz/corpus/
# and what earlier runs found in build-fuzz/corpus/:
# - split_at_marker, extract_modules and module_header run FUZZ_SECONDS seconds each, 30 by
#   default, one after the other;
# - scan_paths, the scan on each instruction set against the byte-by-byte one, runs FUZZ_RUNS
#   inputs of up to 512 bytes (eight SIMD blocks), a million by default, beside them on the
#   other processor.
# Prints a PASS or FAIL line per target; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
seconds=${FUZZ_SECONDS:-30}
runs=${FUZZ_RUNS:-1000000}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$logs/build" 2>&1; then
  tail -n 60 "$logs/build"
  echo "FAIL fuzz: the fuzz targets do not build"
  exit 1
fi

# fuzz TARGET OPTION...: runs one target with its dictionary and limit; gives its status.
fuzz() {
  local target=$1
  shift
  local log=$logs/$target
  local corpus=build-fuzz/corpus/$target
  local artifacts=build-fuzz/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  local start=$SECONDS
  if "build-fuzz/fuzz/${target}_fuzz" "$@" -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    local executions coverage
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*')
    echo "PASS fuzz $target: $executions executions in $((SECONDS - start)) s," \
      "$coverage coverage points, corpus of $(find "$corpus" -type f | wc -l) inputs"
  else
    tail -n 60 "$log"
    echo "FAIL fuzz $target: the failing input is in $artifacts"
    return 1
  fi
}

# Each target is one process on one processor: the timed ones take one, scan_paths the other.
fuzz scan_paths -dict=fuzz/markers.dict -runs="$runs" -max_len=512 &
scan_paths=$!
status=0
fuzz split_at_marker -dict=fuzz/markers.dict -max_total_time="$seconds" || status=1
fuzz extract_modules -dict=fuzz/markers.dict -max_total_time="$seconds" || status=1
fuzz module_header -dict=fuzz/module_header.dict -max_total_time="$seconds" || status=1
wait "$scan_paths" || status=1
exit $status

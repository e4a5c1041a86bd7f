#!/usr/bin/env bash
# check_built_in_origin.sh SOURCE_DIR WORK_DIR: configures the project (the core only, which is
# quick) with built-in service origins the program refuses, and expects each configuration to
# stop with the program's own reason; then with one it accepts, whose form it tells.
set -uo pipefail
source_dir=$1
work=$2
failures=0

configure() {
  rm -rf "$work"
  cmake -S "$source_dir" -B "$work" -G Ninja -DMORVANEL_BUILD_UI=OFF -DMORVANEL_BUILD_TESTS=OFF \
    -DMORVANEL_BUILD_BENCH=OFF -DMORVANEL_BUILD_FUZZ=OFF "-DMORVANEL_SERVICE_ORIGIN=$1" 2>&1
}

refused() {
  local origin=$1 reason=$2 output
  if output=$(configure "$origin"); then
    echo "FAIL: the configuration accepted $origin"
    failures=$((failures + 1))
  elif ! tr -s ' \n' ' ' <<<"$output" | grep -qF "is refused: $reason"; then
    echo "FAIL: $origin was refused without '$reason':"
    echo "$output"
    failures=$((failures + 1))
  fi
}

# The rule's every case is the core's tests' business; these show that the configuration uses it.
refused "http://a.example:99999" "the port must be a number from 1 to 65535"
refused "http://$(printf 'a%.0s' {1..257})" "the host is longer than the 256 bytes"

if ! output=$(configure "HTTPS://例子.测试:8443/") ||
  ! grep -qF "The built-in service origin: https://xn--fsqu00a.xn--0zwm56d:8443" <<<"$output"; then
  echo "FAIL: the configuration refused an origin the program accepts:"
  echo "$output"
  failures=$((failures + 1))
fi
rm -rf "$work"
((failures == 0)) && echo "PASS: the configuration checks the built-in origin by the program's rule"
exit $((failures > 0))

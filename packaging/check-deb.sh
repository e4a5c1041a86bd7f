#!/usr/bin/env bash
# Usage (as root): packaging/check-deb.sh [BUILD_DIR]   (default: build)
# Builds the Debian package in BUILD_DIR, installs it with apt as a user would, starts the
# installed morvanel under Xvfb until its window shows and closes it, then removes the package
# again. Too slow and too invasive for every test run; run it before a release.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if dpkg-query -W -f='${Status}' morvanel 2>/dev/null | grep -q "install ok installed"; then
  echo "morvanel is already installed; remove it first so this check can leave the machine as it was" >&2
  exit 1
fi

rm -f "$build"/morvanel_*.deb
cmake --build "$build" --target package
deb=$(ls "$build"/morvanel_*.deb)
dpkg-deb --field "$deb" Package Version Depends

export DEBIAN_FRONTEND=noninteractive
trap 'apt-get purge -y -qq morvanel' EXIT
apt-get install -y -qq "$deb"
app_id=$(sed -n 's/^MORVANEL_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
scripts/as-root-without-sandbox tests/packaging/start_installed.sh /usr "$app_id"

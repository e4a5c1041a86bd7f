#!/usr/bin/env bash
# Installs the Debian packages in packages.txt that are missing; quick when none are.
set -euo pipefail
cd "$(dirname "$0")"

mapfile -t wanted < <(grep -vE '^\s*(#|$)' packages.txt)
# What the installed packages provide counts as installed too: a Node.js build that brings its own
# npm conflicts with Debian's npm package.
provided=$(dpkg-query -W -f='${db:Status-Abbrev} ${Provides}\n' | awk '$1 == "ii" { $1 = ""; print }' |
  tr ',' '\n' | sed -E 's/\(.*\)//; s/^ +| +$//g')
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    grep -qxF "$package" <<<"$provided" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Ruffle, the player's Flash emulator, comes from npm, pinned by package-lock.json; npm ci records
# what it installed in node_modules/.package-lock.json.
cd ..
if [[ ! -e node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi

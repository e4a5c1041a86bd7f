#!/usr/bin/env bash
# Usage: check_metainfo.sh METAINFO_XML PROJECT_VERSION
# The AppStream file must validate without network and name the project's version as its newest
# release, so a version bump cannot ship with stale release notes.
set -euo pipefail
metainfo=$1
version=$2

appstreamcli validate --no-net --strict "$metainfo"

# Releases are listed newest first.
newest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 |
  sed 's/.*version="\([^"]*\)".*/\1/')
if [[ $newest != "$version" ]]; then
  echo "FAIL: newest release in $metainfo is '$newest', the project's version is '$version'" >&2
  exit 1
fi
echo "newest release $newest matches the project"

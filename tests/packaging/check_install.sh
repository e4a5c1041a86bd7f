#!/usr/bin/env bash
# Usage: check_install.sh BUILD_DIR WORK_DIR APP_ID "ICON_SIZES" [FILE...]
# Installs the build into WORK_DIR/staged, moves the tree to "WORK_DIR/moved prefix" (a folder the
# install never heard of, with a space in it) and checks the layout there, FILE... (paths relative
# to the prefix) included. The tree is left in place for the test that starts the installed
# program.
set -euo pipefail
build=$1
work=$2
app_id=$3
read -ra icon_sizes <<<"${4//;/ }"
shift 4
staged=$work/staged
prefix="$work/moved prefix"

rm -rf "$staged" "$prefix"
mkdir -p "$work"
cmake --install "$build" --prefix "$staged" >/dev/null
mv "$staged" "$prefix"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expected=(
  share/doc/morvanel/copyright
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$app_id.svg"
  "$@"
)
for size in "${icon_sizes[@]}"; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for file in "${expected[@]}"; do
  [[ -s $prefix/$file ]] || fail "missing $file"
done

# Each bitmap must really be the size of the folder it sits in.
for size in "${icon_sizes[@]}"; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ -s $png ]] || continue
  dims=$(file -b "$png" | grep -o '[0-9]* x [0-9]*' || true)
  [[ $dims == "$size x $size" ]] || fail "$png is '$dims', expected $size x $size"
done

if [[ -e $build/bin/morvanel ]]; then
  [[ -x $prefix/bin/morvanel ]] || fail "missing bin/morvanel"
else
  echo "note: the build has no bin/morvanel yet; the program is not checked"
fi

# The sample service beside it: it must start from the moved tree, print its origin first, and
# end with 0 on SIGTERM.
if [[ -e $build/bin/morvanel-sample-service ]]; then
  service=$prefix/bin/morvanel-sample-service
  if [[ -x $service ]]; then
    coproc sample_service { exec "$service"; }
    # shellcheck disable=SC2154 # set by coproc
    service_pid=$sample_service_PID
    origin=
    read -r -t 20 origin <&"${sample_service[0]}" || true
    [[ $origin =~ ^http://127\.0\.0\.1:[0-9]+$ ]] ||
      fail "bin/morvanel-sample-service printed '$origin' rather than its origin"
    kill -TERM "$service_pid"
    wait "$service_pid" || fail "bin/morvanel-sample-service did not end with 0 on SIGTERM"
  else
    fail "missing bin/morvanel-sample-service"
  fi
fi

# Every runtime file the build tree gives the program must be installed beside it as well.
if [[ -d $build/share/morvanel ]]; then
  while IFS= read -r -d '' file; do
    relative=${file#"$build/share/morvanel/"}
    [[ -e $prefix/share/morvanel/$relative ]] || fail "runtime file share/morvanel/$relative not installed"
  done < <(find "$build/share/morvanel" \( -type f -o -type l \) -print0)
fi

# The desktop entry must start the installed program and name an installed icon.
desktop=$prefix/share/applications/$app_id.desktop
if [[ -s $desktop ]]; then
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [[ $exec_name == morvanel ]] || fail "Exec starts '$exec_name', not the installed morvanel"
  [[ $icon == "$app_id" ]] || fail "Icon is '$icon', expected $app_id"
fi

# AppStream's own check of an installed tree: the component, its desktop entry and its icons.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"

if ((failures)); then
  exit 1
fi
echo "layout under '$prefix' is complete"

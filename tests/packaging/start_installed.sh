#!/usr/bin/env bash
# Usage: start_installed.sh PREFIX APP_ID (as root, through scripts/as-root-without-sandbox)
# Starts PREFIX/bin/morvanel as a desktop would, waits for its window, checks that the window's
# WM_CLASS is the one the desktop entry promises (so the desktop groups the window under the
# entry), then closes it with Esc and expects exit code 0. Exits 77 (skipped) when nothing was
# installed to start.
set -euo pipefail
prefix=$1
app_id=$2
program=$prefix/bin/morvanel
desktop=$prefix/share/applications/$app_id.desktop

if [[ ! -x $program ]]; then
  echo "SKIP: $program is not installed (no morvanel target in this build)"
  exit 77
fi
if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

log=$(mktemp)
"$program" >"$log" 2>&1 &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  rm -f "$log"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$log" >&2
  exit 1
}

# Only this process's window counts: other tests may have windows of the same title open.
window=""
for _ in $(seq 120); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
  window=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Morvanel$' 2>/dev/null |
    head -n 1 || true)
  [[ -n $window ]] && break
  sleep 0.5
done
[[ -n $window ]] || fail "no visible window titled Morvanel within 60 s"
echo "window $window is shown"

wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\2/p')
expected_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[[ $wm_class == "$expected_class" ]] ||
  fail "window class is '$wm_class', the desktop entry's StartupWMClass is '$expected_class'"

xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers Escape
status=""
for _ in $(seq 60); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && status=0 || status=$?
    break
  fi
  sleep 0.5
done
[[ -n $status ]] || fail "the program still runs 30 s after Esc"
[[ $status == 0 ]] || fail "the program exited with $status after Esc"
echo "the installed program showed its window and ended with 0"

#!/usr/bin/env bash
# Installs what is missing, builds the program and the sample service, and starts the program.
# Without --service, the sample service starts first, on 127.0.0.1, and the program queries it;
# the service ends with the program. Arguments go to the program:
#   scripts/run.sh                                  the program on the sample service
#   scripts/run.sh --service https://HOST[:PORT]    the program on a service of your choice
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh morvanel morvanel-sample-service

service_pid=
runtime_dir=
# However the script ends: the sample service ends too, and the runtime folder made for the
# program goes.
# shellcheck disable=SC2317 # called by the EXIT trap
clean_up() {
  if [[ -n $service_pid ]]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  if [[ -n $runtime_dir ]]; then
    rm -rf -- "$runtime_dir"
  fi
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# What a desktop session has; a bare root shell may not, and Qt would say so on every start.
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  runtime_dir=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime_dir
fi

status=0
for argument in "$@"; do
  if [[ $argument == --service || $argument == --service=* ]]; then
    scripts/as-root-without-sandbox build/bin/morvanel "$@" || status=$?
    exit "$status"
  fi
done

coproc SERVICE { exec build/bin/morvanel-sample-service; }
# shellcheck disable=SC2153 # set by coproc
service_pid=$SERVICE_PID
read -r origin <&"${SERVICE[0]}"
echo "The sample service runs at $origin: try the accounts 10001 (four modules), 10002 (a module" \
  "and a web page) and 10003 (none)."
scripts/as-root-without-sandbox build/bin/morvanel --service "$origin" "$@" || status=$?
exit "$status"

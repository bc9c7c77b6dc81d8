#!/usr/bin/env bash
# Runs a command on a machine without a Secret Service: either a private D-Bus session
# that starts no services, so nothing provides the Secret Service ("bus"), or no session
# bus whatsoever ("nobus").
set -euo pipefail
mode=$1; shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/home" "$tmp/runtime"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
export QUORVEL_TEST_HOME="$HOME"
if [ "$mode" = nobus ]; then
  "$@"
fi
source "$(dirname "$0")/bus-without-services.sh"
dbus-run-session --config-file="$tmp/bus.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2)

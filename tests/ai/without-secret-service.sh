#!/usr/bin/env bash
# Runs a command on a machine without a Secret Service: either a private D-Bus session
# that starts no services, so nothing provides the Secret Service ("bus"), or no session
# bus whatsoever ("nobus").
set -euo pipefail
mode=$1; shift
source "$(dirname "$0")/private-session.sh"
if [ "$mode" = nobus ]; then
  "$@"
  exit 0
fi
dbus-run-session --config-file="$tmp/bus.conf" -- "$@" 2> >(grep -v "Failed to set fd limit" >&2)

#!/usr/bin/env bash
# Runs a command against a real, unlocked GNOME Keyring of its own: a private D-Bus
# session that starts no services, fresh HOME and XDG_RUNTIME_DIR folders, and a login
# keyring created and unlocked with a throw-away password. Nothing of the user's own
# session or keyring is touched.
set -euo pipefail
source "$(dirname "$0")/private-session.sh"
# The throw-away login keyring's password; tests that lock the keyring unlock it with it.
export QUORVEL_TEST_KEYRING_PASSWORD=quorvel-test-password
dbus-run-session --config-file="$tmp/bus.conf" -- bash -c '
  set -e
  eval "$(echo -n "$QUORVEL_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --daemonize --replace --components=secrets 2>/dev/null)"
  # The daemon takes its name on the bus a moment after it has forked; wait for that
  # (up to 20 s on a busy machine) rather than let a call start a second daemon.
  for _ in $(seq 200); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  # When the command ends, dbus-run-session ends the bus, and the daemon with it.
  exec "$@"
' keyring-session "$@" 2> >(grep -v -e "Failed to set fd limit" -e "discover_other_daemon" -e "Replacing daemon" >&2)

#!/usr/bin/env bash
# Runs a command inside its own virtual X display with a small window manager:
# JUCE 7.0.5 can crash with BadAtom on a bare X server that no window manager has
# prepared. Each call gets a free display number, so tests may run side by side.
set -euo pipefail
exec 3>&- 2>/dev/null || true
tmp=$(mktemp -d)
Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp 5>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/display")"
openbox >"$tmp/wm.log" 2>&1 &
wm=$!
# The window manager owns the root window once it has set its supporting-WM property.
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
cleanup() { kill "$wm" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
set +e
"$@"
rc=$?
exit $rc

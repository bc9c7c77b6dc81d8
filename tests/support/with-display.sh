#!/usr/bin/env bash
# Runs a command inside its own virtual X display with a small window manager:
# JUCE 7.0.5 can crash with BadAtom on a bare X server that no window manager has
# prepared. Each call gets a free display number of its own, so tests may run side by
# side. Numbers start at 100: a JUCE process that has no DISPLAY falls back to ":0",
# and must never land on another test's short-lived server.
set -euo pipefail
tmp=$(mktemp -d)
xvfb=""
for n in $(shuf -i 100-899 -n 40); do
  [ -e "/tmp/.X$n-lock" ] && continue
  # -noreset: the atoms the window manager interns must outlive any short client before it.
  Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 400); do
    { [ -S "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb" 2>/dev/null; } && break
    sleep 0.05
  done
  # Two tests may try one number at once: the display is ours only if our server holds its lock.
  if kill -0 "$xvfb" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ] \
     && [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb" ]; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  xvfb=""
done
if [ -z "$xvfb" ]; then
  echo "with-display: could not start a virtual X display" >&2
  cat "$tmp/xvfb.log" >&2 || true
  rm -rf "$tmp"
  exit 1
fi
openbox >"$tmp/wm.log" 2>&1 &
wm=$!
# The window manager owns the root window once it has set its supporting-WM property; by
# then it has interned the atoms JUCE looks up without creating them. A loaded machine may
# take a while.
wm_ready=""
for _ in $(seq 600); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then wm_ready=1; break; fi
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.05
done

# Everything the command starts carries a mark of its own in its environment. Whatever is
# still running when the command has ended (a browser's web process outlives the helper
# that started it by a moment) is ended before the display goes, so nothing writes into
# the test's folders while they are removed or talks to a display that is gone.
mark="quorvel-display-$n-$$"
marked() { env -u QUORVEL_TEST_SANDBOX grep -lzxF "QUORVEL_TEST_SANDBOX=$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true; }
reap() {
  local pids signal
  for signal in TERM TERM TERM TERM KILL KILL; do
    pids=$(marked)
    [ -n "$pids" ] || return 0
    kill -"$signal" $pids 2>/dev/null || true
    sleep 0.5
  done
  echo "with-display: processes $pids outlived the test" >&2
}
cleanup() { reap; kill "$wm" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
if [ -z "$wm_ready" ]; then
  echo "with-display: the window manager did not start on $DISPLAY" >&2
  cat "$tmp/wm.log" >&2 || true
  exit 1
fi
set +e
QUORVEL_TEST_SANDBOX=$mark "$@"
rc=$?
exit $rc

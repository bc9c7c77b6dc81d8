#!/usr/bin/env bash
# Plays the built plug-in in Ardour 7, an independent VST3 host: Ardour's own scanner must
# accept the bundle and report its identity, then headless Ardour sessions (dummy audio
# backend) restore a pattern into the plug-in through the project's plug-in state, roll the
# transport and check the MIDI that reaches the next processor on the track (see
# play-in-ardour.lua). Everything runs in a private home folder.
set -euo pipefail
# Headless. Without DISPLAY, JUCE inside the plug-in tries ":0.0", which may be another
# test's short-lived Xvfb; its end would kill this process. A display nobody serves keeps
# the plug-in off every X server.
export DISPLAY=:65535
unset WAYLAND_DISPLAY
module=$1
here=$(cd "$(dirname "$0")" && pwd)
bundle=$(cd "$(dirname "$module")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
export VST3_PATH=$(dirname "$bundle")
mkdir -p "$HOME" "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/quorvel_midi_capture.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

# Ardour's scanner always exits 0: its report and the cache it writes tell the result.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -v "$bundle" >"$tmp/scan.log" 2>&1 || true
cat "$tmp/scan.log"
grep -q "Found Plugin: Quorvel MIDI" "$tmp/scan.log" || fail "Ardour's scanner did not accept the bundle"
! grep -q "\[ERROR\]" "$tmp/scan.log" || fail "Ardour's scanner reported an error"
cache=$(find "$XDG_CACHE_HOME/ardour7" -name '*.v3i' | head -n 1)
[ -n "$cache" ] || fail "Ardour's scanner wrote no cache"
for want in 'name="Quorvel MIDI"' 'vendor="Quorvel"' 'category="Instrument|Generator"' "version=\"$QUORVEL_PROJECT_VERSION\"" \
            'n_inputs="0"' 'n_outputs="2"' 'n_aux_inputs="0"' 'n_midi_inputs="0"' 'n_midi_outputs="1"'; do
  grep -qF "$want" "$cache" || fail "the scan cache lacks $want"
done

# One bar: a note ending where the next starts, a pitch and velocity out of range (127/127),
# a velocity of 0 (sent as 1) and a note running past the loop end.
export QUORVEL_UI_STATE='{"v":1,"settings":{"part":"lead","root":9,"scale":"minor","bars":1,"bpm":120},"pattern":{"name":"Ardour \"test\" & <co>","bars":1,"root":9,"scale":"minor","part":"lead","notes":[{"p":60,"s":0,"d":1,"v":100},{"p":64,"s":1.5,"d":0.5,"v":90},{"p":130,"s":2,"d":0.25,"v":300},{"p":67,"s":3,"d":2,"v":0}]},"midiOut":true}'
export QUORVEL_SESSION_DIR="$tmp/session"
status=0
for phase in create restored reopened looped tempo; do
  echo "== $phase"
  QUORVEL_PHASE=$phase timeout 90 ardour7-lua "$here/play-in-ardour.lua" >"$tmp/$phase.log" 2>&1 || status=$?
  cat "$tmp/$phase.log"
  [ "$status" -eq 0 ] || fail "ardour7-lua ended with status $status in phase $phase"
  grep -q "^PASS$" "$tmp/$phase.log" || fail "phase $phase did not pass"
done
echo "Ardour plays the restored pattern"

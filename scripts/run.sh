#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quorvel MIDI needs a graphical display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run this from a desktop session, or start one, e.g.: xvfb-run -a $0" >&2
  exit 1
fi
exec "$root/build/QuorvelMidi_artefacts/Release/Standalone/Quorvel MIDI" "$@"

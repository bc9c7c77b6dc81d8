#!/usr/bin/env bash
# Installs what the program needs, builds the standalone program and the VST3 plug-in, and
# starts the standalone program; the tests' packages and targets are left out (test.sh).
# With --document: builds only the user interface and opens it alone in a web browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--document" ]; then
  "$root/scripts/check-node.sh"
  (cd "$root/ui" && { [ -d node_modules ] || npm ci; } && npm run --silent build)
  doc="$root/ui/dist/index.html"
  echo "The document: $doc"
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No graphical display is set: open that file in a browser on a desktop." >&2
    exit 0
  fi
  for b in xdg-open chromium firefox; do
    if command -v "$b" > /dev/null; then exec "$b" "$doc"; fi
  done
  echo "No browser found: open that file in one." >&2
  exit 0
fi
"$root/scripts/setup.sh" run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Quorvel MIDI needs a graphical display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "Run this from a desktop session, or start one, e.g. with Debian's xvfb: xvfb-run -a $0" >&2
  exit 1
fi
exec "$root/build/QuorvelMidi_artefacts/Release/Standalone/Quorvel MIDI" "$@"

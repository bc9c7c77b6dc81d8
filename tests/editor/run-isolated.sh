#!/usr/bin/env bash
# Runs a command as a user of its own: a fresh home folder (so its music folder, settings
# and browser data are private), an "xdg-open" that records the addresses it is given
# instead of opening them, and a private X display.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
# The display ends what the command left running; should a straggler still write into the home
# folder while it goes, a second try follows, and the command's own result stands.
cleanup() {
  local rc=$?
  rm -rf "$home" 2>/dev/null || { sleep 1; rm -rf "$home"; } || echo "run-isolated: could not remove $home" >&2
  exit "$rc"
}
trap cleanup EXIT
mkdir -p "$home/bin"
cat > "$home/bin/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$1" >> "$HOME/opened.txt"
STUB
chmod +x "$home/bin/xdg-open"
export HOME="$home" PATH="$home/bin:$PATH" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
"$here/../support/with-display.sh" "$@"

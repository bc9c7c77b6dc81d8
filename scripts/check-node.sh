#!/usr/bin/env bash
# Stops with one line when the `node` on PATH is older than the document's toolchain needs
# (the minimum in ui/package.json "engines"); a machine without node passes, the set-up then
# installs Debian's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
command -v node >/dev/null 2>&1 || exit 0
needed=$(sed -n 's/^ *"node": *">=\([0-9][0-9.]*\)".*/\1/p' "$root/ui/package.json")
[ -n "$needed" ] || { echo "check-node: no \"node\": \">=X.Y\" in ui/package.json engines" >&2; exit 2; }
found=$(node --version 2>/dev/null || true)
# Compares major, minor and patch as numbers; a version that does not read as one is too old.
if [[ "$found" =~ ^v([0-9]+)\.([0-9]+)\.([0-9]+) ]]; then
  IFS=. read -r nmaj nmin npat _ <<<"$needed.0.0"
  have=$(( 10#${BASH_REMATCH[1]} * 1000000 + 10#${BASH_REMATCH[2]} * 1000 + 10#${BASH_REMATCH[3]} ))
  need=$(( 10#$nmaj * 1000000 + 10#$nmin * 1000 + 10#$npat ))
  [ "$have" -lt "$need" ] || exit 0
fi
echo "Node.js ${found:-of unknown version} is installed at $(command -v node), but Quorvel MIDI needs Node.js $needed or newer: upgrade it, or remove it so that the set-up installs Debian's." >&2
exit 1

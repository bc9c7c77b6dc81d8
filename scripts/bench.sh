#!/usr/bin/env bash
# Sets up, builds and runs every benchmark: the native ones (Google Benchmark) and the
# document's (vitest bench, some in headless chromium). Prints the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test
for b in "$root"/build/bench/*/quorvel_bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
(cd "$root/ui" && npm run --silent build && npx vitest bench --run)

#!/usr/bin/env bash
# Installs what the program and the tests need, builds everything and runs the whole test
# suite (native, document and browser) under ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" test
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" "$@"

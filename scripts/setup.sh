#!/usr/bin/env bash
# Brings a Debian 12 machine to the point where the program (setup.sh run) or the program and
# every test and benchmark (setup.sh test) build: installs missing Debian packages, the
# document's npm packages, configures once and builds with all cores. Safe to run again: it
# installs nothing that is there and rebuilds only what changed. Both use the one build
# folder, so either may follow the other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
mode=${1:-test}
case "$mode" in
  run) lists=("$root/scripts/packages-run.txt") ;;
  test) lists=("$root/scripts/packages-run.txt" "$root/scripts/packages-test.txt") ;;
  *) echo "Usage: $0 run|test" >&2; exit 2 ;;
esac

# A Node.js that cannot build the document stops everything before anything is installed.
"$root/scripts/check-node.sh"

wanted=$(cat "${lists[@]}" | grep -v -e '^#' -e '^$')
missing=()
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js and npm may come from elsewhere than Debian; only a machine without them gets Debian's.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# The document's packages: only when the lock file changed since the last install.
if [ ! -f "$root/ui/node_modules/.package-lock.json" ] || [ "$root/ui/package-lock.json" -nt "$root/ui/node_modules/.package-lock.json" ]; then
  (cd "$root/ui" && npm ci --no-audit --no-fund)
fi

# The program alone configures without the tests' libraries; the tests switch their targets on
# in the same folder, and a later run keeps them (it builds only its own two targets).
if [ "$mode" = run ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF
  cmake --build "$build" -j "$(nproc)" --target QuorvelMidi_Standalone QuorvelMidi_VST3
else
  if ! grep -qx 'QUORVEL_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null \
     || ! grep -qx 'QUORVEL_BUILD_BENCHMARKS:BOOL=ON' "$build/CMakeCache.txt"; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_BUILD_BENCHMARKS=ON
  fi
  cmake --build "$build" -j "$(nproc)"
fi

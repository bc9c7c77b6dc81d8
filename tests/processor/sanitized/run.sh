#!/usr/bin/env bash
# Configures (once), builds (only what changed) and runs one sanitized build of the processor.
#   run.sh thread BUILD_DIR           the concurrency stress test under ThreadSanitizer
#   run.sh fuzzer BUILD_DIR SECONDS   the state/processBlock fuzzer for a bounded time
set -euo pipefail
mode=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${QUORVEL_SANITIZED_JOBS:-$(( ($(nproc) + 1) / 2 ))}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_SANITIZER="$mode" >/dev/null
fi
cmake --build "$build" -j "$jobs"

case "$mode" in
  thread)
    # halt_on_error: any report fails the run, not only a failing assertion.
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
      "$build/quorvel_processor_tsan_tests"
    ;;
  fuzzer)
    seconds=${3:-60}
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    "$build/quorvel_processor_fuzz_seeds" "$corpus"
    echo "seed corpus: $(ls "$corpus" | wc -l) inputs"
    ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" \
      "$build/quorvel_processor_fuzz" "$corpus" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/"
    ;;
esac

#!/usr/bin/env bash
# Checks the built VST3 bundle the way a Linux host finds and loads it: the bundle layout
# "<name>.vst3/Contents/x86_64-linux/<name>.so", the exported factory entry point, and that
# the dynamic linker resolves every library and symbol (ldd -r reports nothing missing), and
# the browser helper program beside the module, executable and just as resolved.
set -euo pipefail
module=$1
arch_dir=$(dirname "$module")
bundle=$(cd "$arch_dir/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(basename "$bundle")" = "Quorvel MIDI.vst3" ] || fail "bundle is named $(basename "$bundle")"
[ "$(basename "$arch_dir")" = "x86_64-linux" ] || fail "module lies in $(basename "$arch_dir")"
[ "$(basename "$(dirname "$arch_dir")")" = "Contents" ] || fail "no Contents folder"
[ -f "$bundle/Contents/x86_64-linux/Quorvel MIDI.so" ] || fail "no Contents/x86_64-linux/Quorvel MIDI.so"
helper="$bundle/Contents/x86_64-linux/QuorvelWebViewHelper"
[ -x "$helper" ] || fail "no executable Contents/x86_64-linux/QuorvelWebViewHelper"
others=$(find "$bundle/Contents/x86_64-linux" -mindepth 1 ! -name "Quorvel MIDI.so" ! -name QuorvelWebViewHelper)
[ -z "$others" ] || fail "unexpected files beside the module: $others"

[ "$(od -An -tx1 -N5 "$module" | tr -d " ")" = "7f454c4602" ] || fail "module is not a 64-bit ELF"

exports=$(nm -D --defined-only "$module" | awk '{print $NF}')
for symbol in GetPluginFactory ModuleEntry ModuleExit; do
  grep -qx "$symbol" <<<"$exports" || fail "module does not export $symbol"
done

for binary in "$module" "$helper"; do
  report=$(ldd -r "$binary" 2>&1) || fail "ldd failed on $binary: $report"
  if grep -E "not found|undefined symbol" <<<"$report"; then
    fail "unresolved libraries or symbols in $binary (above)"
  fi
done
# The plug-in itself loads no GTK or WebKit: those belong to the helper's process alone.
if ldd "$module" | grep -E "libgtk|libwebkit2gtk|libgdk-3"; then
  fail "the module links GTK or WebKit (above)"
fi
echo "bundle ok: $bundle"

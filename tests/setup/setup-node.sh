#!/usr/bin/env bash
# The set-up and the node it finds, with stand-ins on PATH for node and for everything that
# installs or builds (each records its call): a node older than the minimum stops either
# command with one line naming both versions before anything is installed; versions at or past
# the minimum pass; without node (or npm) the set-up installs Debian's nodejs (and npm).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A PATH of the system tools the scripts use, without node and npm.
mkdir "$tmp/bin"
for tool in bash dirname cat grep sed nproc id; do ln -s "$(command -v "$tool")" "$tmp/bin/$tool"; done
for tool in apt-get sudo cmake npm; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$tmp" > "$tmp/bin/$tool"
done
# Every listed package reads as installed.
printf '#!/bin/sh\necho "dpkg-query $*" >> "%s/calls"\nprintf "install ok installed"\n' "$tmp" > "$tmp/bin/dpkg-query"
chmod +x "$tmp/bin"/*
stub_node() { printf '#!/bin/sh\necho %s\n' "$1" > "$tmp/bin/node"; chmod +x "$tmp/bin/node"; }

# Too old: one line with the version found and the version needed, and nothing else happens.
for version in v16.20.2 v18.19.1; do
  for mode in run test; do
    stub_node "$version"
    rm -f "$tmp/calls"
    rc=0
    out=$(PATH="$tmp/bin" "$root/scripts/setup.sh" "$mode" 2>&1) || rc=$?
    [ "$rc" -ne 0 ] || fail "setup.sh $mode went on with node $version"
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "setup.sh $mode said more than one line: $out"
    grep -qF "Node.js $version is installed" <<<"$out" || fail "the line does not name $version: $out"
    grep -qF "needs Node.js 18.20 or newer" <<<"$out" || fail "the line does not name 18.20: $out"
    [ ! -e "$tmp/calls" ] || fail "setup.sh $mode ran $(cat "$tmp/calls") before stopping"
  done
  echo "ok: node $version stops both set-ups: $out"
done

# At or past the minimum the check passes.
for version in v18.20.0 v18.20.4 v20.20.2 v22.12.0 v100.0.0; do
  stub_node "$version"
  out=$(PATH="$tmp/bin" "$root/scripts/check-node.sh" 2>&1) || fail "node $version was refused: $out"
done
echo "ok: node 18.20.0, 18.20.4, 20, 22 and 100 pass"

# Without node and npm, Debian's are installed; with npm there, only nodejs. The rest of the
# set-up only reaches the stand-ins (npm, cmake).
rm -f "$tmp/bin/node" "$tmp/bin/npm"
rm -f "$tmp/calls"
PATH="$tmp/bin" "$root/scripts/setup.sh" run > /dev/null
grep -qE '^(sudo )?apt-get install -y -qq nodejs npm$' "$tmp/calls" || fail "no node: not installed as expected: $(cat "$tmp/calls")"
printf '#!/bin/sh\necho "npm $*" >> "%s/calls"\n' "$tmp" > "$tmp/bin/npm"
chmod +x "$tmp/bin/npm"
rm -f "$tmp/calls"
PATH="$tmp/bin" "$root/scripts/setup.sh" test > /dev/null
grep -qE '^(sudo )?apt-get install -y -qq nodejs$' "$tmp/calls" || fail "npm only: not installed as expected: $(cat "$tmp/calls")"
echo "ok: without node the set-up installs Debian's nodejs and npm"

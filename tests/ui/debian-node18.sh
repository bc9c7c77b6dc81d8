#!/usr/bin/env bash
# The document's toolchain on Debian 12's own Node.js 18, whatever node the machine has: the
# nodejs and libnode108 packages of Debian 12 are fetched once and unpacked into a folder of
# the build tree (nothing is installed), then that node packs the document, which must be
# the very file the program embeds, runs the document's unit tests and lints it.
# Usage: debian-node18.sh <folder in the build tree> <the program's packed index.html>
set -euo pipefail
dir=$1
embedded=$2
ui=$(cd "$(dirname "$0")/../../ui" && pwd)
node_root="$dir/root"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The newest Node.js 18 that apt offers (Debian 12 and its security updates have no other).
fetch() {
  version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
  [ -n "$version" ] || return 1
  rm -rf "$dir" && mkdir -p "$dir/debs"
  # Root fetches into a folder that apt's own user may not write to.
  (cd "$dir/debs" && apt-get download -q -o APT::Sandbox::User=root "nodejs=$version" "libnode108=$version")
}
if [ ! -x "$node_root/usr/bin/node" ]; then
  # Lists older than the archive name files it no longer has: root refreshes them once.
  fetch || { [ "$(id -u)" -eq 0 ] && apt-get update -qq && fetch; } \
    || fail "apt could not fetch Debian 12's nodejs 18 (apt-get update, as root, may help)"
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$node_root"; done
fi

export LD_LIBRARY_PATH="$node_root/usr/lib/x86_64-linux-gnu"
node="$node_root/usr/bin/node"
if ldd "$node" | grep -q "not found"; then
  fail "Debian's node lacks libraries (scripts/packages-test.txt lists them): $(ldd "$node" | grep "not found" | tr -s ' \t\n' ' ')"
fi
# Debian's node loads these from /usr/share/nodejs instead of carrying its own copies.
for module in acorn cjs-module-lexer undici; do
  [ -d "/usr/share/nodejs/$module" ] || fail "Debian's node needs the package node-$module"
done
found=$("$node" --version)
[[ "$found" == v18.* ]] || fail "the unpacked node is $found, not Node.js 18"
echo "Node.js $found from Debian's nodejs package ($node)"

# Whatever the tools start as node is this one too.
export PATH="$node_root/usr/bin:$PATH"
cd "$ui"
"$node" node_modules/vite/bin/vite.js build --outDir "$dir/dist" --emptyOutDir --logLevel warn
cmp "$dir/dist/index.html" "$embedded" || fail "Node.js 18 packed another document than the one the program embeds"
echo "packed $(wc -c < "$dir/dist/index.html") bytes, the same as the program's document"
"$node" node_modules/vitest/vitest.mjs run --project unit
"$node" node_modules/eslint/bin/eslint.js --max-warnings 0 src e2e scripts vite.config.ts
echo "linted with Node.js $found"

#!/usr/bin/env bash
# The standalone program under a private display: its window shows the document, whose first
# "getUiState" call arrives; killed with SIGTERM or SIGKILL, it leaves no process behind
# within 2 s (the browser helper and its WebKit processes included).
# Usage: standalone-process.sh <standalone executable> <folder for screenshots>
set -euo pipefail
app=$1
shots=$2
mkdir -p "$shots"

descendants() {
  local pid=$1 child
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

alive() {  # running or sleeping, not a zombie, and not already past releasing its memory
  local state
  state=$(awk '{print $3}' /proc/"$1"/stat 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ] || return 1
  # A process in the last steps of exiting has no address space left, so no command line.
  [ -n "$(tr -d '\0' < /proc/"$1"/cmdline 2>/dev/null)" ]
}

for signal in TERM KILL; do
  trace="$HOME/trace-$signal.txt"
  rm -f "$trace"
  QUORVEL_BRIDGE_TRACE_FILE="$trace" "$app" >"$HOME/standalone-$signal.log" 2>&1 &
  pid=$!

  for _ in $(seq 200); do grep -q '^invoke getUiState$' "$trace" 2>/dev/null && break; sleep 0.1; done
  if ! grep -q '^invoke getUiState$' "$trace" 2>/dev/null; then
    echo "FAIL: the document's first getUiState call never arrived ($signal run)"; kill -KILL "$pid"; exit 1
  fi

  sleep 1  # let the page paint
  import -window root "$shots/standalone-$signal.png"
  colours=$(convert "$shots/standalone-$signal.png" -format '%k' info:)
  if [ "$colours" -lt 50 ]; then
    echo "FAIL: the window looks blank ($colours colours on screen)"; kill -KILL "$pid"; exit 1
  fi

  family=$(descendants "$pid")
  if [ -z "$family" ]; then
    echo "FAIL: no browser helper process was found under the program"; kill -KILL "$pid"; exit 1
  fi

  kill -"$signal" "$pid"
  left=""
  for _ in $(seq 20); do
    left=""
    for p in $pid $family; do alive "$p" && left="$left $p"; done
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "FAIL: after SIG$signal these processes are still there after 2 s:"
    for p in $left; do echo "  $p $(tr '\0' ' ' < /proc/"$p"/cmdline)"; done
    kill -KILL $left 2>/dev/null || true
    exit 1
  fi
  wait "$pid" 2>/dev/null || true
  echo "ok: SIG$signal: first call seen, $colours colours on screen, $(echo $family | wc -w) helper processes gone"
done

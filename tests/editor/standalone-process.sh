#!/usr/bin/env bash
# The standalone program under a private display: its window shows the rendered document (the
# Generate button's colour is on screen); killed with SIGTERM or SIGKILL, it leaves no process
# behind within 2 s (the browser helper and its WebKit processes included). It runs with the
# variable that earlier builds took a trace file from, and no file appears.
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

accent='#c6ff3d'  # the Generate button's fill

# The number of pixels on screen in the button's colour.
accent_pixels() {
  import -window root "$1" 2>/dev/null || { echo 0; return; }
  convert "$1" -fill black +opaque "$accent" -fill white -opaque "$accent" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}

for signal in TERM KILL; do
  trace="$HOME/trace-$signal.txt"
  rm -f "$trace"
  QUORVEL_BRIDGE_TRACE_FILE="$trace" "$app" >"$HOME/standalone-$signal.log" 2>&1 &
  pid=$!

  shot="$shots/standalone-$signal.png"
  lit=0
  for _ in $(seq 80); do
    lit=$(accent_pixels "$shot")
    [ "$lit" -ge 400 ] && break
    sleep 0.25
  done
  if [ "$lit" -lt 400 ]; then
    echo "FAIL: the window never showed the rendered document ($lit pixels of $accent, $signal run)"; kill -KILL "$pid"; exit 1
  fi
  colours=$(convert "$shot" -format '%k' info:)
  if [ "$colours" -lt 50 ]; then
    echo "FAIL: the window looks blank ($colours colours on screen)"; kill -KILL "$pid"; exit 1
  fi
  if [ -e "$trace" ]; then
    echo "FAIL: the program wrote the file an environment variable named: $trace"; kill -KILL "$pid"; exit 1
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
  echo "ok: SIG$signal: document shown ($lit pixels of $accent, $colours colours), no trace file, $(echo $family | wc -w) helper processes gone"
done

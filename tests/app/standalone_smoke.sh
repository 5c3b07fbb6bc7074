#!/usr/bin/env bash
# Starts the standalone app with a scratch HOME, waits for its window, asks
# it to quit (SIGINT, which JUCE turns into a normal quit) and checks that it
# exits cleanly.
set -u
app="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

HOME="$scratch" "$app" > "$scratch/app.log" 2>&1 &
pid=$!

found=0
for _ in $(seq 1 300); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "app exited before its window appeared"; cat "$scratch/app.log"; exit 1
  fi
  if xwininfo -root -tree 2>/dev/null | grep -q '"Ovrex"'; then found=1; break; fi
  sleep 0.1
done

if [ "$found" -ne 1 ]; then
  echo "no window titled Ovrex appeared"; kill -9 "$pid"; cat "$scratch/app.log"; exit 1
fi

kill -INT "$pid"
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  # Where it is stuck, for whoever reads the failure.
  echo "app did not quit when asked; its threads:"
  gdb -p "$pid" -batch -ex "thread apply all bt 25" 2>&1 | grep -E '^(Thread|#)' | head -150
  kill -9 "$pid"; cat "$scratch/app.log"; exit 1
fi
wait "$pid"; rc=$?
if [ "$rc" -ne 0 ]; then echo "app exited with $rc"; cat "$scratch/app.log"; exit 1; fi
echo "window appeared and the app quit cleanly"

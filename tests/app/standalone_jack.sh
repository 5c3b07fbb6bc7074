#!/usr/bin/env bash
# Runs the standalone app on a JACK server of its own (dummy driver, no sound
# card needed) under the test's X display, with HOME in a scratch folder:
# the app's ports must appear, a tone must come back through it, finite, for
# several seconds of clean audio, and closing its window must leave a
# settings file with the device setup, the input mute, the plug-in state and
# the window position (plus the last state file, which only the state
# dialogs write: it is seeded here and must survive).
set -u
. "$(dirname "$0")/app_steps.sh"
app="$1"
probe="$2"
seconds="${OVREX_JACK_SECONDS:-5}"

make_scratch
jack_pid=""
extra_cleanup() { [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null; }

fail() {
  echo "FAILED: $*"
  for log in jackd app; do
    [ -s "$scratch/$log.log" ] && { echo "--- $log log"; tail -n 40 "$scratch/$log.log"; }
  done
  exit 1
}

# A server name of our own, so that nothing else on the machine interferes.
# Synchronous: each period waits for the app and the probe to finish, so
# that on a loaded machine the app's output is late rather than missing (no
# sound card needs it on time here). What xruns remain, the probe judges
# around (OvrexAppProbe jack).
export JACK_DEFAULT_SERVER="ovrex-test-$$"
jackd --no-realtime --sync --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 -C 2 -P 2 \
  > "$scratch/jackd.log" 2>&1 &
jack_pid=$!

for _ in $(seq 1 100); do
  jack_lsp > /dev/null 2>&1 && break
  kill -0 "$jack_pid" 2>/dev/null || fail "jackd did not start"
  sleep 0.1
done
jack_lsp > /dev/null 2>&1 || fail "jackd did not answer"

# The device setup the app reads at start-up: JACK, the server's own ports,
# and the input unmuted so that audio passes through the processor.
home="$scratch/home"
mkdir -p "$home/.config"
settings="$home/.config/Ovrex.settings"
cat > "$settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="1024"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="lastStateFile" val="$home/earlier.ovrexstate"/>
</PROPERTIES>
XML

hold_window_manager_atoms

HOME="$home" "$app" > "$scratch/app.log" 2>&1 &
app_pid=$!

"$probe" jack Ovrex "$seconds" || fail "no clean audio through the app's JACK ports"
kill -0 "$app_pid" 2>/dev/null || fail "the app exited while playing"

close_app_window

"$probe" settings "$settings" || { cat "$settings"; fail "the settings file is not complete"; }
echo "the app played through JACK and saved its settings"

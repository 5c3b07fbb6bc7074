#!/usr/bin/env bash
# Starts the standalone app as on its first start (HOME in a scratch folder
# without settings) under the test's X display, waits until its window shows
# the colours of the table below, saves the window's screenshot as a PNG,
# closes the window as a window manager's close button does and checks the
# settings file the app leaves behind.
set -u
. "$(dirname "$0")/app_steps.sh"
app="$1"
probe="$2"
screenshot="$3"

# Where the editor lies in the window (left,top,right,bottom): JUCE's own
# window frame round a resizable editor (a 4 px border, a 26 px title bar)
# and, below the title bar, the 30 px bar saying that the input is muted,
# which a first start shows.
frame="4,60,4,4"

# What the window shows, as rectangles of an editor of the design size: each
# is scaled by the editor's size in the window over the design size (the app
# opens the editor at its stored size), and the pixel at its centre must have
# the colour (0xAARRGGBB, within 4 per channel).
#   what:design width:design height:x:y:w:h:colour
checks=(
  "the accent bar under the title:930:601:447:117:36:3:0xffed7540"
)

make_scratch

fail() {
  echo "FAILED: $*"
  [ -s "$scratch/app.log" ] && { echo "--- app log"; tail -n 40 "$scratch/app.log"; }
  exit 1
}

hold_window_manager_atoms

home="$scratch/home"
mkdir -p "$home"
settings="$home/.config/Ovrex.settings"
HOME="$home" "$app" > "$scratch/app.log" 2>&1 &
app_pid=$!

"$probe" look Ovrex "$app_pid" "$screenshot" "$frame" "${checks[@]}" || fail "the window does not show what it should"
kill -0 "$app_pid" 2>/dev/null || fail "the app exited"

close_app_window

"$probe" saved-state "$settings" || fail "the settings file is not complete"
echo "the window showed its colours and the app saved its settings"

#!/usr/bin/env bash
# Starts the standalone app (HOME in a scratch folder) with a settings file
# that used to crash it at every start: 30,000 nested elements and a plug-in
# state of negative size. The app must move the file aside untouched, show
# its window with a message saying where the file went (screenshot saved as
# a PNG), refuse "Load a saved state..." of a link to /dev/zero with JUCE's
# error box, and write new settings when closed.
set -u
. "$(dirname "$0")/app_steps.sh"
prepare_settings_start "$@"
moved="$settings.damaged"
fail() { report_failure "$@"; }

# The settings file: JUCE's reader overflowed its stack on the nesting, and
# the state's size prefix made the host abort.
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<PROPERTIES>'
  echo '  <VALUE name="filterState" val="-5.AAAA"/>'
  printf '  <VALUE name="deep">'
  printf '<a>%.0s' $(seq 30000)
  printf '</a>%.0s' $(seq 30000)
  echo '</VALUE>'
  echo '</PROPERTIES>'
} > "$settings"

start_until_settings_message "$moved"
cmp -s "$scratch/original" "$moved" || fail "the file moved aside is not the settings file as it was"
[ -e "$settings" ] && fail "the damaged settings file is still in place"
echo "the window shows, the damaged file is at $moved, untouched"

close_settings_message

# "Load a saved state..." of a link to /dev/zero: JUCE's error box at once.
# The menu opens for the focused window, as a window manager would focus it;
# its entries are the menu's rows, separators included.
ln -s /dev/zero "$scratch/zero.state"
find_window || fail "no window titled Ovrex"
focus_window
click_on "Ovrex/Options"
menu_row() { grep -P '^menu/ItemComponent\t1\t' "$report" | sed -n "${1}p" | cut -f 3; }
wait_for "the Options menu" eval '[ -n "$(menu_row 4)" ]'
move_to $(menu_row 4 | awk '{ print $1 + int($3 / 2), $2 + int($4 / 2) }')
# JUCE's menu ignores a release in its first 250 ms, so that the click that
# opened it picks nothing; a faster click leaves the menu open. The menu
# opened before the report showed it, so 0.3 s after that is always later.
sleep 0.3
xdotool click 1
wait_for "the file chooser" is_showing "Load a saved state"
# Typed into the file name box, the path opens its folder and names the file.
click_on "FileBrowserComponent/TextEditor"
xdotool key ctrl+a
xdotool type --delay 20 "$scratch/zero.state"
xdotool key Return
names_link() { [ "$(text_of FileBrowserComponent/TextEditor)" = zero.state ]; }
wait_for "the file name box naming the link" names_link
click_on "Load a saved state/Open"
wait_for "JUCE's error box" is_showing "Error whilst loading"
"$probe" look Ovrex "$app_pid" "${screenshot%.png}-load.png" "$frame" "$accent_bar" > /dev/null \
  || fail "the window does not show what it should beside the error box"
click_on "Error whilst loading/OK"
wait_for "the error box closed" is_gone "Error whilst loading"
echo "loading a link to /dev/zero was refused"

close_app_window

"$probe" saved-state "$settings" || fail "the new settings file is not complete"
cmp -s "$scratch/original" "$moved" || fail "the file moved aside changed"
echo "the app started with defaults and saved new settings beside the damaged file"

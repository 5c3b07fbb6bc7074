#!/usr/bin/env bash
# Starts the standalone app (HOME in a scratch folder) with a settings file
# that is sound but for its plug-in state, whose size prefix is negative (the
# host would abort on it). The app must leave the file in place, copy it aside
# untouched, open its window where the file says, with a message that the
# other settings were kept and where the copy is (screenshot saved as a PNG),
# and keep those settings when it saves a new state on closing.
set -u
. "$(dirname "$0")/app_steps.sh"
prepare_settings_start "$@"
copy="$settings.damaged"
last_state_file="$scratch/kept/a.state"
fail() { report_failure "$@"; }

cat > "$settings" <<SETTINGS
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="1"/>
  <VALUE name="filterState" val="-5.AAAA"/>
  <VALUE name="lastStateFile" val="$last_state_file"/>
  <VALUE name="windowX" val="37"/>
  <VALUE name="windowY" val="41"/>
</PROPERTIES>
SETTINGS

start_until_settings_message "$copy"
text_has "$title/Label" "other settings" || fail "the message does not say the other settings were kept"
cmp -s "$scratch/original" "$copy" || fail "the copy is not the settings file as it was"
[ -e "$settings" ] || fail "the settings file is no longer in place"
find_window || fail "no window titled Ovrex"
position=$(xdotool getwindowgeometry "$window" | awk '/Position/ { print $2 }')
[ "$position" = "37,41" ] || fail "the window is at $position, not where the settings file placed it (37,41)"
echo "the window shows where the file placed it, and the file as it was is at $copy"

close_settings_message
close_app_window

"$probe" saved-state "$settings" || fail "the new settings file is not complete"
grep -q -F "name=\"lastStateFile\" val=\"$last_state_file\"" "$settings" || fail "the last state file was not kept"
grep -q -F 'name="windowX" val="37"' "$settings" && grep -q -F 'name="windowY" val="41"' "$settings" \
  || fail "the window's place was not kept"
cmp -s "$scratch/original" "$copy" || fail "the copy changed"
echo "the app kept the other settings and saved a new state beside the copy"

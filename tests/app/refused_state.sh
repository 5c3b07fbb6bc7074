#!/usr/bin/env bash
# Starts the standalone app (HOME in a scratch folder) with a settings file
# that is sound but for its plug-in state, whose size prefix is negative (the
# host would abort on it). The app must leave the file in place, copy it aside
# untouched, open its window where the file says, with a message that the
# other settings were kept and where the copy is (screenshot saved as a PNG),
# and keep those settings when it saves a new state on closing.
set -u
. "$(dirname "$0")/app_steps.sh"
app="$1"
probe="$2"
screenshot="$3"

wait_seconds=20
# Where the editor lies in the window: as in standalone_window.sh.
frame="4,60,4,4"
accent_bar="the accent bar under the title:930:601:447:117:36:3:0xffed7540"

make_scratch
home="$scratch/home"
settings="$home/.config/Ovrex.settings"
copy="$settings.damaged"
report="$scratch/window.txt"
last_state_file="$scratch/kept/a.state"
mkdir -p "$home/.config"

fail() {
  echo "FAILED: $*"
  [ -s "$report" ] && { echo "--- what the windows showed"; awk -F '\t' '$2 == 1 && $4 != ""' "$report" | grep -v '^Ovrex/MainContentComponent/Ovrex' | head -n 40; }
  [ -s "$scratch/app.log" ] && { echo "--- app log"; grep -v -i jack "$scratch/app.log" | tail -n 40; }
  exit 1
}

text_has() { text_of "$1" | grep -q -F -- "$2"; }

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
cp "$settings" "$scratch/original"

hold_window_manager_atoms

OVREX_WINDOW_REPORT="$report" HOME="$home" "$app" > "$scratch/app.log" 2>&1 &
app_pid=$!

title="Settings file damaged"
wait_for "the message saying the other settings were kept" is_showing "$title"
text_has "$title/Label" "other settings" || fail "the message does not say the other settings were kept"
text_has "$title/Label" "$copy" || fail "the message does not name $copy"
"$probe" look Ovrex "$app_pid" "$screenshot" "$frame" "$accent_bar" || fail "the window does not show what it should"
cmp -s "$scratch/original" "$copy" || fail "the copy is not the settings file as it was"
[ -e "$settings" ] || fail "the settings file is no longer in place"
find_window || fail "no window titled Ovrex"
position=$(xdotool getwindowgeometry "$window" | awk '/Position/ { print $2 }')
[ "$position" = "37,41" ] || fail "the window is at $position, not where the settings file placed it (37,41)"
echo "the window shows where the file placed it, and the file as it was is at $copy"

click_on "$title/OK"
wait_for "the message closed" is_gone "$title"
close_app_window

"$probe" saved-state "$settings" || fail "the new settings file is not complete"
grep -q -F "name=\"lastStateFile\" val=\"$last_state_file\"" "$settings" || fail "the last state file was not kept"
grep -q -F 'name="windowX" val="37"' "$settings" && grep -q -F 'name="windowY" val="41"' "$settings" \
  || fail "the window's place was not kept"
cmp -s "$scratch/original" "$copy" || fail "the copy changed"
echo "the app kept the other settings and saved a new state beside the copy"

#!/usr/bin/env bash
# The running app as a musician meets it: starts the standalone app with a
# scratch home folder under the test's X display and drives it with real X
# input (xdotool: pointer moves, clicks, drags, wheel turns and typing into
# the focused window), in nine steps. After each action it waits (bounded)
# until the window shows the result and saves a screenshot of it into the
# screenshots folder. What a person would see is read three ways: the
# window's text (the app writes what every one of its windows shows, with
# the layout dump's names, into the file named by OVREX_WINDOW_REPORT),
# pixel colours at places worked out from the editor's layout at its size,
# and the files the app writes (its settings file and the user presets).
#
#   running_app.sh <app> <OvrexAppProbe> <screenshots folder>
#
# Any command that fails ends the run: an xdotool step that did not happen
# must not leave the next step to pass or fail for another reason. Checks
# that may fail are written as conditions (if, while, ||), and a command
# that fails anywhere else is reported as the step's failure.
set -Eeuo pipefail
. "$(dirname "$0")/app_steps.sh"
app="$1"
probe="$2"
shots="$3"

# Every wait gives up after this long; nothing here should take a second.
wait_seconds=20
design_width=930
design_height=601
accent=0xffed7540
mix_track=0xff111516 # the MIX slider's track beyond its fill
preset_name="Night Walk"

make_scratch
home="$scratch/home"
settings="$home/.config/Ovrex.settings"
preset_folder="$home/.config/Talvane/Ovrex/Presets"
report="$scratch/window.txt"
mkdir -p "$home" "$shots"
rm -f "$shots"/*.png

step="start"

fail() {
  set +e # report all of it
  trap - ERR
  echo "FAILED in step $step: $*"
  [ -s "$report" ] && { echo "--- what the window showed (showing components with text)"; awk -F '\t' '$2 == 1 && $4 != ""' "$report" | head -n 80; }
  [ -s "$scratch/app.log" ] && { echo "--- app log"; grep -v -i jack "$scratch/app.log" | tail -n 40; }
  exit 1
}
trap 'status=$?; fail "\"$BASH_COMMAND\" failed with status $status"' ERR

# --- The window's text -----------------------------------------------------
# (Components named as for line_of, app_steps.sh.)

shows_text() { is_showing "$1" && [ "$(text_of "$1")" = "$2" ]; }
text_differs() { is_showing "$1" && [ "$(text_of "$1")" != "$2" ]; }

editor="OvrexAudioProcessorEditor"
editor_size() { bounds_of "$editor" | awk '{ print $3 "x" $4 }'; }
editor_is() { [ "$(editor_size)" = "$1" ]; }

# The edges of the window round the editor, "left,top,right,bottom".
frame() {
  local wx wy ww wh ex ey ew eh
  read -r wx wy ww wh <<< "$(bounds_of Ovrex)"
  read -r ex ey ew eh <<< "$(bounds_of "$editor")"
  echo "$((ex - wx)),$((ey - wy)),$((wx + ww - ex - ew)),$((wy + wh - ey - eh))"
}

# The bounds a control placed by the editor's "centred" rule has at the
# editor's size: its design proportions at the uniform scale, its centre
# where the stretched design puts it. "x y w h" in screen coordinates.
centred_bounds() {
  local ex ey ew eh
  read -r ex ey ew eh <<< "$(bounds_of "$editor")"
  awk -v ex="$ex" -v ey="$ey" -v ew="$ew" -v eh="$eh" -v dw="$design_width" -v dh="$design_height" \
      -v x="$1" -v y="$2" -v w="$3" -v h="$4" 'function r(v) { return int(v + 0.5) }
    BEGIN { sx = ew / dw; sy = eh / dh; s = sx < sy ? sx : sy
            printf "%d %d %d %d\n", ex + r(x * sx + w * (sx - s) / 2), ey + r(y * sy + h * (sy - s) / 2), r(w * s), r(h * s) }'
}

# Whether two "x y w h" agree within a pixel in each number.
near() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, p); split(b, q); for (i = 1; i <= 4; ++i) if (p[i] - q[i] > 1 || q[i] - p[i] > 1) exit 1 }'; }

# --- Input -------------------------------------------------------------------

# drag <x> <y> <dx> <dy> <what> <condition...>: presses at x, y, moves by
# dx, dy in steps and releases once the condition holds.
drag() {
  local x="$1" y="$2" dx="$3" dy="$4" what="$5"
  shift 5
  move_to "$x" "$y"
  xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    move_to $((x + dx * i / 8)) $((y + dy * i / 8))
  done
  wait_for "$what" "$@"
  xdotool mouseup 1
}

# --- Screenshots -----------------------------------------------------------

# look <name> [<check>...]: waits until the window shows every check (see
# OvrexAppProbe look) and saves its screenshot as <name>.png.
look() {
  local name="$1"
  shift
  "$probe" look Ovrex "$app_pid" "$shots/$name.png" "$(frame)" "$@" || fail "the window does not look right ($name.png)"
}

design() { echo "$1:$design_width:$design_height:$2:$3:$4:$5:$6"; }
at() { echo "$1:$(centre_of "$2" | tr ' ' ':'):$3"; }

# The MIX slider's fill reaches a fraction (percent) of its width: "at" with
# a point of the slider.
mix_at() {
  local x y w h
  read -r x y w h <<< "$(bounds_of mixKnob/mainSlider)"
  echo "$1:$((x + w * $2 / 100)):$((y + h / 2)):$3"
}

# What every size of the window shows: the dark header, and the accent bar
# under the title (3 px high, from 5 px below the title), at the editor's
# middle.
layout_checks() {
  local tx ty tw th ex ey ew eh
  read -r tx ty tw th <<< "$(bounds_of titleLabel)"
  read -r ex ey ew eh <<< "$(bounds_of "$editor")"
  design "the header" 100 20 0 0 0xff2a2f31~10
  echo "the accent bar under the title:$((ex + ew / 2)):$((ty + th + 6)):$accent"
}

# --- The app ---------------------------------------------------------------

start_app() {
  rm -f "$report"
  OVREX_WINDOW_REPORT="$report" HOME="$home" "$app" >> "$scratch/app.log" 2>&1 &
  app_pid=$!
  wait_for "a window titled Ovrex" find_window
  wait_for "the editor in the window" is_showing "$editor"
  focus_window
}

# Closes the window with its title bar's close button, as a person does, and
# waits until the app has quit with status 0.
close_with_button() {
  click_on "Ovrex/close"
  local deadline=$((SECONDS + wait_seconds))
  while kill -0 "$app_pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && fail "the app did not quit when its close button was clicked"
    sleep 0.1
  done
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "the app exited with $rc"
}

# Where every showing control of the editor lies (path, screen bounds).
editor_layout() { awk -F '\t' -v e="$editor" '$2 == 1 && $1 ~ ("(^|/)" e "(/|$)") { print $1 "\t" $3 }' "$report" | sort; }
same_layout_as() { [ "$(editor_layout)" = "$1" ]; }

begin() { step="$1"; step_started=$SECONDS; }
passed() { echo "step $step: passed in $((SECONDS - step_started)) s${1:+ ($1)}"; }

saved_state() { "$probe" state "$settings"; }
# Reads all of it: grep -q would stop the probe's output with a broken pipe.
state_has() { saved_state | grep -- "$1" > /dev/null; }
parameter_of() { saved_state | grep -o "<PARAM id=\"$1\" value=\"[^\"]*\"" | sed 's/.*value="//; s/"$//'; }

# ===========================================================================

read -r screen_width screen_height <<< "$(xwininfo -root | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')"
[ "${screen_width:-0}" -ge 1400 ] && [ "${screen_height:-0}" -ge 1030 ] \
  || fail "the X screen (${screen_width:-?} x ${screen_height:-?}) cannot hold the largest window"

hold_window_manager_atoms

begin "1: the window opens at its stored size"
start_app
# A first start: the stored size is the processor's default, 950 x 630.
wait_for "the editor at 950 x 630" editor_is 950x630
wait_for "the preset box saying SELECT PRESET" shows_text presetBox "SELECT PRESET"
wait_for "page 1/4" shows_text pageLabel "1/4"
look 01-window-opens \
  "$(design "the accent bar under the title" 447 117 36 3 $accent)" \
  "$(design "the header" 100 20 0 0 0xff2a2f31~10)" \
  "$(mix_at "the MIX fill at 40 %" 40 $accent)"
passed

begin "2: the right preset arrow"
first_gate=$(text_of gateKnob/valueLabel)
first_mix=$(text_of mixKnob/valueLabel)
first_smooth=$(text_of smoothKnob/valueLabel)
# From no selection the arrow steps to the first entry of the main list,
# Clean, and from there through the factory presets in order.
click_on nextPresetButton
wait_for "the preset box saying Clean" shows_text presetBox "Clean"
click_on nextPresetButton
wait_for "the preset box saying 1. Gentle Repeat" shows_text presetBox "1. Gentle Repeat"
for knob in gateKnob mixKnob smoothKnob; do
  first_var="first_${knob%Knob}"
  wait_for "$knob's value changed from ${!first_var}" text_differs "$knob/valueLabel" "${!first_var}"
done
gentle_mix=$(text_of mixKnob/valueLabel)
look 02-gentle-repeat "$(mix_at "the MIX fill at 40 %" 40 $accent)"
passed "GATE $first_gate -> $(text_of gateKnob/valueLabel), MIX $first_mix -> $gentle_mix"

begin "3: the preset browser and a star"
click_on presetBox
wait_for "the preset browser" is_showing PresetPopupContent
wait_for "the row of 3. Rapid 1/32" shows_text F2 "3. Rapid 1/32"
# The star of a row: a 38 x 34 box whose centre lies 36 px from the row's
# right edge and 27 px below its top; a favourite's star is filled with the
# accent colour.
star_of() {
  local x y w h
  read -r x y w h <<< "$(bounds_of "$1")"
  echo "$((x + w - 36)) $((y + 27))"
}
read -r sx sy <<< "$(star_of F2)"
look 03a-browser-open "the star of 3. Rapid 1/32, empty:$sx:$sy:!$accent"
move_to "$sx" "$sy"
xdotool click 1
# A favourite moves up to just below Clean in the main list.
row_after_clean() { grep -A1 -P '/F50\t' "$report" | tail -n 1 | cut -f 1 | sed 's|.*/||'; }
second_is() { [ "$(row_after_clean)" = "$1" ]; }
wait_for "3. Rapid 1/32 listed right after Clean" second_is F2
read -r sx sy <<< "$(star_of F2)"
look 03b-star-clicked "the star of 3. Rapid 1/32, filled:$sx:$sy:$accent"
xdotool key Escape
wait_for "the browser closed" is_gone PresetPopupContent
look 03c-browser-closed "the star of 3. Rapid 1/32, gone with the browser:$sx:$sy:!$accent"
passed

begin "4: GATE's settings card"
click_on gateKnob/advancedButton
wait_for "GATE's card" is_showing advanced-settings-panel
card_knob="advanced-settings-panel/ParameterKnob/mainSlider"
card_value="advanced-settings-panel/ParameterKnob/valueLabel"
wait_for "the card's first knob" is_showing "$card_knob"
read -r cx cy cw ch <<< "$(bounds_of advanced-settings-panel)"
# The card's body, just inside its bottom right corner, is paper; without the
# card that place belongs to the grey effects panel.
card_body="GATE's card:$((cx + cw - 12)):$((cy + ch - 12)):0xfff7f4ef~16"
look 04a-gate-card "$card_body"
before=$(text_of "$card_value")
move_to $(centre_of "$card_knob")
xdotool click 4 click 4 click 4
wait_for "the card's knob turned from $before" text_differs "$card_value" "$before"
turned=$(text_of "$card_value")
look 04b-card-knob-turned "$card_body"
# Beside the card: the title, well away from it.
move_to $(centre_of titleLabel)
xdotool click 1
wait_for "the card closed" is_gone advanced-settings-panel
look 04c-card-closed "${card_body/:0xfff7f4ef~16/:!0xfff7f4ef~16}"
passed "ATTACK $before -> $turned"

begin "5: typing into the MIX pill"
move_to $(centre_of mixKnob/valueLabel)
xdotool click --repeat 2 --delay 80 1
wait_for "the MIX pill's editor" is_showing mixKnob/valueLabel/TextEditor
read -r px py pw ph <<< "$(bounds_of mixKnob/valueLabel)"
# Being edited, the pill is paper (it is a darker beige otherwise).
pill="the MIX pill:$((px + pw - 4)):$((py + ph / 2))"
look 05a-mix-editor "$pill:0xfff7f4ef"
xdotool type --delay 40 25
wait_for "25 typed into the pill" shows_text mixKnob/valueLabel/TextEditor 25
xdotool key Return
wait_for "the pill reading 25.0%" shows_text mixKnob/valueLabel "25.0%"
wait_for "the pill's editor closed" is_gone mixKnob/valueLabel/TextEditor
look 05b-mix-25 "$pill:!0xfff7f4ef" "$(mix_at "the MIX fill at 15 %" 15 $accent)" "$(mix_at "the MIX track at 40 %" 40 $mix_track)"
passed

begin "6: the effect pages"
read -r gx gy <<< "$(centre_of gateKnob/mainSlider)"
for page in 2 3 4; do
  click_on nextPageButton
  wait_for "page $page/4" shows_text pageLabel "$page/4"
done
wait_for "DELAY on the last page" is_showing delayKnob
wait_for "REVERB on the last page" is_showing reverbKnob
wait_for "GATE gone from the last page" is_gone gateKnob
look 06-page-4 \
  "$(at "the DELAY dial" delayKnob/mainSlider 0xff272929~16)" \
  "where the GATE dial was, the panel:$gx:$gy:0xffd8d3cd~16"
passed

begin "7: saving a user preset"
click_on saveButton
wait_for "the save dialog" is_showing "Save My preset"
wait_for "the name field" is_showing "Save My preset/presetName"
# The dialog's textured card and its name field, which is paper.
read -r dx dy dw dh <<< "$(bounds_of "Save My preset")"
read -r fx fy fw fh <<< "$(bounds_of "Save My preset/presetName")"
dialog=("the dialog's card:$((dx + 20)):$((dy + dh - 20)):0xfff5f0e8~10" "the name field:$((fx + fw - 6)):$((fy + fh / 2)):0xfff7f4ef")
look 07a-save-dialog "${dialog[@]}"
xdotool key ctrl+a
xdotool type --delay 40 "$preset_name"
wait_for "the name typed" shows_text "Save My preset/presetName" "$preset_name"
look 07b-name-typed "${dialog[@]}"
click_on "Save My preset/Save"
wait_for "the dialog closed" is_gone "Save My preset"
wait_for "the preset box saying $preset_name" shows_text presetBox "$preset_name"
preset_file() { grep -l -F "name=\"$preset_name\"" "$preset_folder"/*.xml 2> /dev/null | head -n 1; }
wait_for "a preset file named $preset_name" eval 'preset_file > /dev/null'
preset_id=$(basename "$(preset_file)" .xml)
grep -q '<PARAM id="mix" value="25' "$(preset_file)" || fail "the preset file does not hold MIX 25"
click_on presetBox
wait_for "the preset browser" is_showing PinnedPresetHeader
click_on PinnedPresetHeader
wait_for "$preset_name in My presets" shows_text "U$preset_id" "$preset_name"
# A user row's star sits left of its bin, 46 px further in; not a favourite.
read -r sx sy <<< "$(star_of "U$preset_id")"
look 07c-my-presets "the star of $preset_name, empty:$((sx - 46)):$sy:0xfff7f4ef"
xdotool key Escape
wait_for "the browser closed" is_gone PresetPopupContent
passed "$preset_id.xml"

begin "8: the largest and the smallest window"
read -r wx wy ww wh <<< "$(bounds_of Ovrex)"
window_at_origin() { [ "$(bounds_of Ovrex | cut -d ' ' -f 1,2)" = "0 0" ]; }
# The title bar moves the window to the screen's corner, to make room.
drag $((wx + ww / 2)) $((wy + 13)) $((-wx)) $((-wy)) "the window at the screen's corner" window_at_origin
for size in largest smallest; do
  if [ "$size" = largest ]; then target=1375x950 dx=$screen_width dy=$screen_height; else target=775x525 dx=-2000 dy=-2000; fi
  read -r x y <<< "$(centre_of ResizableCornerComponent)"
  # Past the screen's edge the pointer stops there; the editor stops at its limits.
  dx=$(( dx > 0 ? screen_width - 1 - x : -x )) dy=$(( dy > 0 ? screen_height - 1 - y : -y ))
  drag "$x" "$y" "$dx" "$dy" "the editor at $target" editor_is "$target"
  # The controls keep their design proportions and their places.
  for control in "presetBox 276 13 318 36" "nextPageButton 887 462 32 42" "mixKnob 316 143 298 49"; do
    read -r name x y w h <<< "$control"
    wait_for "$name laid out for $target" near "$(bounds_of "$name")" "$(centred_bounds "$x" "$y" "$w" "$h")"
  done
  IFS=x read -r ew eh <<< "$target"
  read -r wx wy ww wh <<< "$(bounds_of Ovrex)"
  [ "$ww" -eq $((ew + 8)) ] && [ "$wh" -eq $((eh + 64)) ] || fail "the window is $ww x $wh round an editor of $target"
  mapfile -t checks < <(layout_checks)
  look "08-$size" "${checks[@]}" "$(mix_at "the MIX fill at 15 %" 15 $accent)" "$(mix_at "the MIX track at 40 %" 40 $mix_track)"
done
passed

begin "9: closing and starting again"
layout_at_close=$(editor_layout)
close_with_button
[ -s "$settings" ] || fail "no settings file"
"$probe" saved-state "$settings" > /dev/null || fail "the settings file is not complete"
for expected in "selectedUserPreset=\"$preset_id\"" 'effectPage="3"' 'editorWidth="775"' 'editorHeight="525"' \
                'favouritePresetOrder="F2"' 'windowX=0 windowY=0'; do
  state_has "$expected" || fail "the saved state does not hold $expected"
done
[ "$(parameter_of mix)" = "25.0" ] || fail "the saved MIX is $(parameter_of mix), not 25.0"
[ "$(parameter_of gateAttack)" != "0.0" ] || fail "the saved GATE attack is still 0"
echo "the settings file holds the preset, page, size, favourite and values"

start_app
wait_for "the editor at 775 x 525" editor_is 775x525
wait_for "the preset box saying $preset_name" shows_text presetBox "$preset_name"
wait_for "page 4/4" shows_text pageLabel "4/4"
wait_for "DELAY on the page" is_showing delayKnob
wait_for "the window where it was" window_at_origin
if ! (wait_seconds=5; wait_for "the layout as it was" same_layout_as "$layout_at_close") > /dev/null; then
  diff <(echo "$layout_at_close") <(editor_layout) | head -n 20
  fail "the reopened window is not laid out as it was when it closed (above: < then, > now)"
fi
mapfile -t checks < <(layout_checks)
look 09a-restarted "${checks[@]}" "$(mix_at "the MIX track at 40 %" 40 $mix_track)"
click_on presetBox
wait_for "the preset browser" is_showing PresetPopupContent
wait_for "3. Rapid 1/32 still a favourite, right after Clean" second_is F2
read -r sx sy <<< "$(star_of F2)"
look 09b-restarted-favourite "the star of 3. Rapid 1/32, filled:$sx:$sy:$accent"
xdotool key Escape
wait_for "the browser closed" is_gone PresetPopupContent
close_with_button
passed

echo "all nine steps passed in $SECONDS s; screenshots in $shots"

# Steps shared by the app tests. Sourced by a script that has set $probe
# (OvrexAppProbe), called make_scratch, sets $app_pid once the app runs, and
# defines fail.

# A scratch folder ($scratch), removed when the script exits; the app
# (app_pid) and the atom holder (atoms_pid) are ended then, and
# extra_cleanup runs after them when the script defines it.
make_scratch() {
  scratch=$(mktemp -d)
  app_pid=""
  atoms_pid=""
  trap cleanup_scratch EXIT
}

# Written so that it runs to the end under set -e too: a process that is
# already gone is no failure here.
cleanup_scratch() {
  if [ -n "$app_pid" ]; then kill -9 "$app_pid" 2>/dev/null || true; fi
  if [ -n "$atoms_pid" ]; then kill "$atoms_pid" 2>/dev/null || true; fi
  if declare -F extra_cleanup > /dev/null; then extra_cleanup || true; fi
  rm -rf "$scratch"
}

# What a window manager would provide for closing windows; sets atoms_pid.
hold_window_manager_atoms() {
  "$probe" hold-atoms > "$scratch/atoms.log" 2>&1 &
  atoms_pid=$!
  for _ in $(seq 1 100); do
    grep -q ready "$scratch/atoms.log" 2>/dev/null && break
    kill -0 "$atoms_pid" 2>/dev/null || fail "no X display"
    sleep 0.1
  done
}

# Closes the app's window as a window manager's close button does and waits
# until the app has quit with status 0; clears app_pid.
close_app_window() {
  "$probe" close Ovrex "$app_pid" || fail "no window to close"
  for _ in $(seq 1 150); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit when its window was closed"
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=""
  [ "$rc" -eq 0 ] || fail "the app exited with $rc"
}

# --- Driving the window ------------------------------------------------------
# For a script that also sets $report, the file the app writes its windows'
# text into (OVREX_WINDOW_REPORT, see running_app.sh), and $wait_seconds.

# wait_for <what> <command...>: runs the command until it succeeds, while
# the app runs, for at most wait_seconds.
wait_for() {
  local what="$1"
  shift
  local deadline=$((SECONDS + wait_seconds))
  while ! "$@"; do
    [ -n "$app_pid" ] && ! kill -0 "$app_pid" 2>/dev/null && fail "the app exited while waiting for: $what"
    [ "$SECONDS" -ge "$deadline" ] && fail "not within ${wait_seconds} s: $what"
    sleep 0.1
  done
}

# A component is named by the end of its path in the report, e.g.
# "OvrexAudioProcessorEditor/presetBox" or "Save My preset/Save".
# A component the report does not hold (or no report yet) reads as empty.
line_of() { grep -m 1 -P "(^|/)\Q$1\E\t" "$report" 2>/dev/null || true; }
text_of() { line_of "$1" | cut -f 4; }
bounds_of() { line_of "$1" | cut -f 3; }
is_showing() { [ "$(line_of "$1" | cut -f 2)" = "1" ]; }
is_gone() { ! is_showing "$1"; }
centre_of() { bounds_of "$1" | awk '{ printf "%d %d\n", $1 + int($3 / 2), $2 + int($4 / 2) }'; }

window=""
find_window() { window=$(xdotool search --pid "$app_pid" --name '^Ovrex$' 2>/dev/null | head -n 1); [ -n "$window" ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]; }

# Gives the window the input focus, as a window manager does when a person
# clicks it: the app counts as the active application from then on (its
# popups close themselves while it is not).
focus_window() {
  xdotool windowfocus "$window"
  wait_for "the window has the input focus" focused
}

pointer_at() { [ "$(xdotool getmouselocation | cut -d ' ' -f 1,2)" = "x:$1 y:$2" ]; }
move_to() {
  xdotool mousemove "$1" "$2"
  wait_for "the pointer at $1, $2" pointer_at "$1" "$2"
}

click_on() {
  wait_for "$1 shows" is_showing "$1"
  move_to $(centre_of "$1")
  xdotool click 1
}

# --- A start on a settings file the test writes --------------------------------
# What damaged_settings.sh and refused_state.sh share: their arguments (the
# app, the probe, the screenshot's path), the scratch folder with HOME in it
# ($home), the settings file's path there ($settings), the window report
# ($report), where the editor lies in the window ($frame: as in
# standalone_window.sh) and the accent bar's check ($accent_bar).
prepare_settings_start() {
  app="$1"
  probe="$2"
  screenshot="$3"
  wait_seconds=20
  frame="4,60,4,4"
  accent_bar="the accent bar under the title:930:601:447:117:36:3:0xffed7540"
  make_scratch
  home="$scratch/home"
  settings="$home/.config/Ovrex.settings"
  report="$scratch/window.txt"
  mkdir -p "$home/.config"
}

# For such a script's fail: the failure, what the windows showed and the
# app's log; exits.
report_failure() {
  echo "FAILED: $*"
  [ -s "$report" ] && { echo "--- what the windows showed"; awk -F '\t' '$2 == 1 && $4 != ""' "$report" | grep -v '^Ovrex/MainContentComponent/Ovrex' | head -n 40; }
  [ -s "$scratch/app.log" ] && { echo "--- app log"; grep -v -i jack "$scratch/app.log" | tail -n 40; }
  exit 1
}

text_has() { text_of "$1" | grep -q -F -- "$2"; }

# Keeps the settings file as the test wrote it ($scratch/original), starts the
# app ($app) on it (app_pid), waits for its message about the settings file
# ($title), which must name $1, and saves the window's screenshot ($screenshot)
# once it shows what it should.
start_until_settings_message() {
  cp "$settings" "$scratch/original"
  hold_window_manager_atoms
  OVREX_WINDOW_REPORT="$report" HOME="$home" "$app" > "$scratch/app.log" 2>&1 &
  app_pid=$!
  title="Settings file damaged"
  wait_for "the message about the settings file" is_showing "$title"
  text_has "$title/Label" "$1" || fail "the message does not name $1"
  "$probe" look Ovrex "$app_pid" "$screenshot" "$frame" "$accent_bar" || fail "the window does not show what it should"
}

close_settings_message() {
  click_on "$title/OK"
  wait_for "the message closed" is_gone "$title"
}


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

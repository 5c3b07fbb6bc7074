# Sourced by scripts/test.sh and scripts/sanitize.sh. Starts a pool of Xvfb
# servers, one per test that may run at once, and writes them into a ctest
# resource file as "display" resources; every test that shows windows asks
# for one (RESOURCE_GROUPS display:1) and runs on it alone, so that no other
# test's window takes its keyboard focus or its pointer. Tests that run
# alone (RUN_SERIAL) use DISPLAY, which becomes the first server when unset.
# Exports OVREX_DISPLAY_SPEC, the resource file; the servers stop when the
# sourcing script exits.

start_display_pool() {
  local count="$1" folder i number
  folder=$(mktemp -d)
  local pids=() entries=()

  for i in $(seq 1 "$count"); do
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3> "$folder/$i" > /dev/null 2>&1 &
    pids+=($!)
  done
  # shellcheck disable=SC2064 # the pids and the folder are known now
  trap "kill ${pids[*]} 2>/dev/null; rm -rf '$folder'" EXIT

  for i in $(seq 1 "$count"); do
    for _ in $(seq 1 100); do [ -s "$folder/$i" ] && break; sleep 0.1; done
    number=$(head -n 1 "$folder/$i")
    if [ -z "$number" ]; then
      echo "Xvfb did not start" >&2
      return 1
    fi
    entries+=("{\"id\": \"$number\", \"slots\": 1}")
  done

  local IFS=,
  echo "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"display\": [${entries[*]}]}]}" > "$folder/displays.json"
  export OVREX_DISPLAY_SPEC="$folder/displays.json"
  [ -n "${DISPLAY:-}" ] || export DISPLAY=":$(head -n 1 "$folder/1")"
}

# As many servers as ctest runs tests at once (--parallel $(nproc)), at most 32.
display_pool_size() {
  local jobs
  jobs=$(nproc)
  echo $(( jobs < 32 ? jobs : 32 ))
}

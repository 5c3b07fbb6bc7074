#!/usr/bin/env bash
# Runs its arguments on the X server ctest allocated to the test (a
# "display" resource, see scripts/displays.sh), or on DISPLAY when ctest
# allocated none. The allocation reads "id:<display number>,slots:1".
allocation="${CTEST_RESOURCE_GROUP_0_DISPLAY:-}"
if [ -n "$allocation" ]; then
  number="${allocation#id:}"
  export DISPLAY=":${number%%,*}"
fi
exec "$@"

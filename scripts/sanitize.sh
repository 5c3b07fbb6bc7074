#!/usr/bin/env bash
# Builds the test executables with sanitizers in a build folder of their own
# and runs them (see README, "Checking builds"):
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer
#                                 (clang, with libFuzzer's coverage) in the
#                                 debug configuration, so that JUCE's
#                                 assertions are checked: every test suite
#                                 and the fixed-length fuzz runs, in
#                                 build-asan/
#   scripts/sanitize.sh thread    ThreadSanitizer (g++): the multi-threaded
#                                 tests (named *Concurrency*), in
#                                 build-tsan/
# Extra arguments go to ctest. The suites that open windows run on the Xvfb
# servers of scripts/test.sh, or of a pool started here when run alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind="${1:-}"
shift || true

export CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_BASEDIR="$root"

case "$kind" in
  address)
    build="${OVREX_ASAN_BUILD_DIR:-$root/build-asan}"
    config=Debug
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    # The list's digest is part of the flags: neither the compiler's
    # dependency files nor ccache see the list, and a changed list must
    # rebuild what it applies to.
    ignorelist="$root/tests/sanitizers/ubsan-ignorelist.txt"
    digest=$(sha1sum "$ignorelist" | cut -c1-12)
    # ccache hashes the list's content itself too: an object cached from a
    # build whose list said otherwise was once served here under the same
    # flags.
    export CCACHE_EXTRAFILES="$ignorelist"
    options=(-DOVREX_SANITIZE=address,undefined -DOVREX_FUZZ=ON
             "-DCMAKE_CXX_FLAGS=-fsanitize-ignorelist=$ignorelist -DOVREX_UBSAN_IGNORELIST=$digest")
    tests=()
    targets=(OvrexTestSuites)
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ;;
  thread)
    build="${OVREX_TSAN_BUILD_DIR:-$root/build-tsan}"
    config=Release
    compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
    options=(-DOVREX_SANITIZE=thread)
    tests=(-R Concurrency)
    # Only the suites holding such a test are built: the folders whose
    # sources name one (a suite is built from its folder, tests/<folder>).
    targets=()
    for folder in "$root"/tests/*/; do
      grep -rqE 'TEST(_F|_P)? *\(.*Concurrency' "$folder" || continue
      name=$(basename "$folder")
      targets+=("Ovrex${name^}Tests")
    done
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"
    ;;
  *)
    echo "usage: scripts/sanitize.sh address|thread [ctest arguments]" >&2
    exit 2
    ;;
esac

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=$config "${compilers[@]}" "${options[@]}" > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
if [ -z "${OVREX_DISPLAY_SPEC:-}" ]; then
  # shellcheck source=scripts/displays.sh
  source "$root/scripts/displays.sh"
  start_display_pool "$(display_pool_size)"
fi
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" \
  --resource-spec-file "$OVREX_DISPLAY_SPEC" "${tests[@]}" "$@"

# The test main fails a test whose jassert fails, and a test executable
# whose objects JUCE's leak checks find at exit; this also catches either in
# any other test's output (the fuzz runs). JUCE-internal assertions listed in
# tests/sanitizers/juce-assertions.txt pass.
log="$build/Testing/Temporary/LastTest.log"
letPass=$(grep -v -e '^#' -e '^$' "$root/tests/sanitizers/juce-assertions.txt" | sed 's/^/JUCE Assertion failure in /')
failed=$( { grep "JUCE Assertion failure in " "$log" | grep -v -x -F -e "$letPass"
            grep "Leaked objects detected" "$log"; } | sort | uniq -c || true)
if [ -n "$failed" ]; then
  echo "JUCE assertions failed or leaks were found (see $log):" >&2
  echo "$failed" >&2
  exit 1
fi

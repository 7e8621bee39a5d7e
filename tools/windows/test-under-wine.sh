#!/usr/bin/env bash
# test.sh's windows stage: builds out/windows/ (tools/build-windows.sh) and
# runs, under Wine with a private prefix (build-windows/wineprefix):
#   - the game end to end on a private Xvfb (tests/wine, a Linux program
#     that starts `wine ActionDemo.exe`, reads the screen back, finds the
#     window by its class with find_game_window.exe and compares the
#     debugger output with the log), and the program's resources read
#     back with wrestool;
#   - the unit and offscreen test tiers, cross-built for Windows.
# Wine's server for the prefix is stopped at the end.
set -uo pipefail
source "$(dirname "$0")/../setup.sh"
set +e

WB="$ROOT/build-windows"
export WINEPREFIX="$WB/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installer: the game needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

install_missing_packages && install_windows_packages || exit 1
WINDOWS_TESTS=ON "$ROOT/tools/build-windows.sh" || exit 1

# The prefix, made once (about 15 s); a half-made one is made again.
if [ ! -f "$WINEPREFIX/.made" ]; then
  rm -rf "$WINEPREFIX"
  (unset DISPLAY; wineboot -i >/dev/null 2>&1) && wineserver -w && touch "$WINEPREFIX/.made" ||
    { echo "test-under-wine.sh: the Wine prefix could not be made" >&2; exit 1; }
fi

status=0
# The end-to-end test is a Linux program: built with the Linux tree.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACTIONDEMO_TESTS=ON >/dev/null &&
  cmake --build "$BUILD" -j "$(nproc)" --target wine_tests &&
  ACTIONDEMO_WINDOWS_DIR="$ROOT/out/windows" ACTIONDEMO_WINDOWS_TESTS_DIR="$WB/game/tests" "$BUILD/tests/wine_tests" || status=1

# The tiers, cross-built. Left out here: the death tests of input's fatal
# failures, whose expected log is an extended regular expression, which
# GoogleTest on Windows (with only its simple expressions) cannot read.
TESTS="$WB/game/tests"
death_tests='InputTest.AFatalFailureShutsInputDownBeforeExiting:FailureTable/InputFatalTest.*'
tier_dir="$(mktemp -d)"
(cd "$tier_dir" &&
  ACTIONDEMO_TEST_TIER=unit wine "$TESTS/unit_tests.exe" --gtest_brief=1 --gtest_filter="-$death_tests") || status=1
(cd "$tier_dir" &&
  ACTIONDEMO_TEST_TIER=offscreen SDL_VIDEODRIVER=offscreen wine "$TESTS/offscreen_tests.exe" --gtest_brief=1) || status=1
rm -rf "$tier_dir"

wineserver -k 2>/dev/null
exit $status

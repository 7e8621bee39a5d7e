#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, in stages:
#   suite    unit, offscreen and X server tests (each X test starts its own Xvfb)
#   desktops the game on the Wayland desktops players run, each test starting
#            its own headless compositor: sway and GNOME's mutter
#            (tests/wayland; ctest's label "desktops")
#   asan     the suite under AddressSanitizer and UBSan
#   tsan     the threaded parts (call lock, stop flag, upkeep thread, shut-down) under ThreadSanitizer
#   fuzz     the picture loader's fuzzer over its corpus, for a bounded time
#   soak     a million frames of the real loop, unthrottled, checked for growth
#   web      the game built for the browser (tools/build-web.sh), played in
#            Debian's headless Chromium and Firefox ESR by
#            tests/web/web_test.mjs, and the frames and log recorded in each
#            checked by web_run_check; likewise another window of the
#            browser in front of the page's (tests/web/window_focus_test.mjs;
#            Chromium headed on an Xvfb of its own with openbox) and a
#            gamepad shown to the page while the game runs
#            (tests/web/gamepad_test.mjs)
#   package  the Debian packages (tools/build-deb.sh), checked by lintian and
#            desktop-file-validate, the player's one unpacked into a
#            temporary root and played from its launcher on a private Xvfb
#            (tests/package/package_check.cpp)
#   windows  the Windows build (tools/build-windows.sh) under Wine on a
#            private Xvfb: the game end to end, and the unit and offscreen
#            tiers cross-built (tools/windows/test-under-wine.sh)
#   arm64    the game and kit cross-built for arm64 and run under qemu: the
#            unit, offscreen and X server tiers, the first screen against
#            this machine's game's, and the arm64 Debian packages
#            (tools/arm64/test-arm64.sh)
# Every stage runs even when an earlier one failed; the exit code is non-zero
# if any failed. FUZZ_SECONDS and SOAK_FRAMES shorten a local run; stage
# names as arguments (./test.sh web) run only those.
set -uo pipefail
source "$(dirname "$0")/tools/setup.sh"
set +e

install_missing_packages || exit 1
JOBS="$(nproc)"
FUZZ_SECONDS="${FUZZ_SECONDS:-120}"
SOAK_FRAMES="${SOAK_FRAMES:-1000000}"
export LSAN_OPTIONS="suppressions=$ROOT/tools/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

passed=()
failed=()
wanted=("$@")
stage() {  # stage NAME COMMAND...
  local name="$1"
  shift
  if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $name "* ]]; then return 0; fi
  echo
  echo "=== $name: $(date +%T)"
  local start=$SECONDS
  if "$@"; then
    passed+=("$name")
    echo "=== $name passed in $((SECONDS - start)) s"
  else
    failed+=("$name")
    echo "=== $name FAILED after $((SECONDS - start)) s"
  fi
}

suite() {
  build_project "$BUILD" && (cd "$BUILD" && ctest --output-on-failure -j "$JOBS" -LE desktops)
}

desktops() {
  # Four at a time at most: each test runs a compositor of its own (mutter
  # with PipeWire beside it), and a starved one misses the test's deadlines.
  build_project "$BUILD" && (cd "$BUILD" && ctest --output-on-failure -j "$(( JOBS < 4 ? JOBS : 4 ))" -L desktops)
}

asan() {
  build_project "$ROOT/build-asan" -DACTIONDEMO_SANITIZE=address,undefined -DACTIONDEMO_BENCH=OFF &&
    (cd "$ROOT/build-asan" && ASAN_OPTIONS="detect_leaks=1" ctest --output-on-failure -j "$JOBS" -LE desktops)
}

tsan() {
  # The parts that run on more than one thread: the lock itself, the kit
  # with its upkeep thread (start-up, pumping, waits, shut-down), the game
  # loop and the input module under the lock.
  build_project "$ROOT/build-tsan" -DACTIONDEMO_SANITIZE=thread -DACTIONDEMO_BENCH=OFF &&
    (cd "$ROOT/build-tsan" &&
      ctest --output-on-failure -j "$JOBS" -R '^(CallLock|StopFlag|KitOnX11|KitOn16BitDesktop|GameLoop|InputPlatform|JoypadGame)')
}

fuzz() {
  FUZZ_BUILD="$ROOT/build-fuzz" "$ROOT/fuzz/run_fuzz.sh" "$FUZZ_SECONDS"
}

soak() {
  build_project "$BUILD" && "$BUILD/tests/soak_run" "$SOAK_FRAMES" 2>/dev/null
}

web() {
  local run="$ROOT/build-web/run"
  install_web_packages &&
    "$ROOT/tools/build-web.sh" &&
    (cd "$ROOT/tests/web" && npm ci --no-audit --no-fund --loglevel=error) &&
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACTIONDEMO_TESTS=ON >/dev/null &&
    cmake --build "$BUILD" -j "$JOBS" --target web_run_check || return 1
  # Each browser plays and is checked, whether or not the other passed.
  local browser failed=0
  for browser in chromium firefox; do
    echo "--- the web page in $browser"
    node "$ROOT/tests/web/web_test.mjs" "$browser" "$ROOT/out/web" "$run-$browser" &&
      node "$ROOT/tests/web/window_focus_test.mjs" "$browser" "$ROOT/out/web" "$run-$browser" &&
      node "$ROOT/tests/web/gamepad_test.mjs" "$browser" "$ROOT/out/web" "$run-$browser-gamepad" &&
      WEB_RUN_DIR="$run-$browser" WEB_GAMEPAD_RUN_DIR="$run-$browser-gamepad" "$BUILD/tests/web_run_check" ||
      failed=1
  done
  return "$failed"
}

package() {
  local debs="$ROOT/build-deb/out"
  DEB_OUT="$debs" "$ROOT/tools/build-deb.sh" &&
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACTIONDEMO_TESTS=ON >/dev/null &&
    cmake --build "$BUILD" -j "$JOBS" --target package_check &&
    ACTIONDEMO_PACKAGES="$debs" "$BUILD/tests/package_check"
}

windows() {
  BUILD="$BUILD" "$ROOT/tools/windows/test-under-wine.sh"
}

arm64() {
  BUILD="$BUILD" "$ROOT/tools/arm64/test-arm64.sh"
}

stage suite suite
stage desktops desktops
stage asan asan
stage tsan tsan
stage fuzz fuzz
stage soak soak
stage web web
stage package package
stage windows windows
stage arm64 arm64

echo
echo "Stages passed: ${passed[*]:-none}"
echo "Stages failed: ${failed[*]:-none}"
echo "stages: ${#passed[@]} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]

#!/usr/bin/env bash
# test.sh's arm64 stage: the game and the kit cross-built for arm64
# (cmake/toolchains/aarch64-linux-gnu.cmake) and run on this machine under
# qemu's user-mode emulator:
#   - the unit, offscreen and X server test tiers, built for arm64 in
#     build-arm64/ and run by CTest through qemu (the tests start the arm64
#     game, hello and exit_probe through it too; Xvfb and the other servers
#     are this machine's own), but for the tier's Wayland tests;
#   - the first screen of the arm64 game on a private Xvfb, read back and
#     compared byte for byte with this machine's game's (the same pictures);
#     each ends on Escape with 0 and a log ending in its memory report;
#   - the arm64 Debian packages (tools/build-arm64.sh): lintian finds no
#     error or warning, the game's Depends (found by dpkg-shlibdeps in the
#     arm64 libraries) can be met from Debian's arm64 packages.
set -uo pipefail
source "$(dirname "$0")/../setup.sh"
set +e

install_missing_packages && install_arm64_packages || exit 1
JOBS="$(nproc)"
AB="$ROOT/build-arm64"
status=0
fail() { echo "arm64: $*" >&2; status=1; }

# --- the test tiers under qemu ------------------------------------------------
cmake -S "$ROOT" -B "$AB" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACTIONDEMO_TESTS=ON -DACTIONDEMO_BENCH=OFF >/dev/null &&
  cmake --build "$AB" -j "$JOBS" || { echo "arm64: the cross build failed" >&2; exit 1; }
# Left out: the Wayland tests of the X server tier (weston nested in
# Xvfb), which check the presenter's timing against the compositor's and
# run natively in the suite; under emulation the kit answers too slowly
# for their bounds.
(cd "$AB" && ctest --output-on-failure -j "$JOBS" -L '^(unit|offscreen|x11)$' -E 'OnWayland') ||
  fail "a test tier failed under qemu"

# --- the first screen, arm64 against this machine's -----------------------------
# This machine's game and its screen-capture tool, from the suite's build.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build "$BUILD" -j "$JOBS" --target ActionDemo x11_capture >/dev/null || fail "the host build failed"
work="$(mktemp -d)"
display=""
for n in $(seq $((500 + $$ % 100)) 699); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then display=":$n"; break; fi
done
# first_screen NAME GAME...: the game's first screen in $work/NAME.png, then
# Escape; fails unless it ends with 0 and its log ends with its memory report.
first_screen() {
  local name="$1"
  shift
  local dir="$work/$name"
  mkdir -p "$dir" && cp "$ROOT"/assets/{jiki.png,haikei_white.bmp,kage.bmp} "$dir/"
  (cd "$dir" && DISPLAY="$display" SDL_VIDEODRIVER=x11 exec "$@") </dev/null >"$dir/out.txt" 2>&1 &
  local game=$!
  # The first frame: a shot taken twice half a second apart, the same.
  local shot=""
  for _ in $(seq 100); do
    if DISPLAY="$display" "$BUILD/tools/x11_capture" "$dir/a.png" 2>/dev/null && sleep 0.5 &&
      DISPLAY="$display" "$BUILD/tools/x11_capture" "$dir/b.png" 2>/dev/null && cmp -s "$dir/a.png" "$dir/b.png"; then
      shot=yes
      break
    fi
    sleep 0.2
  done
  [ -n "$shot" ] && cp "$dir/a.png" "$work/$name.png" || fail "$name: no first screen"
  DISPLAY="$display" xdotool search --name '^ActionDemo$' windowfocus --sync key --delay 200 Escape 2>/dev/null
  local code=""
  for _ in $(seq 150); do kill -0 "$game" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$game" 2>/dev/null && { kill -9 "$game"; fail "$name: still running after Escape"; }
  wait "$game"
  code=$?
  [ "$code" -eq 0 ] || fail "$name: ended with $code"
  grep -q "Total size:" "$dir/AppLog.txt" || fail "$name: the log has no memory report"
}
if [ -n "$display" ]; then
  first_screen host "$BUILD/ActionDemo"
  first_screen arm64 qemu-aarch64-static "$AB/ActionDemo"
  if cmp -s "$work/host.png" "$work/arm64.png"; then
    echo "arm64: the first screen is the same as this machine's game's, byte for byte"
  else
    fail "the arm64 game's first screen differs from this machine's"
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
else
  fail "no Xvfb could be started"
fi
rm -rf "$work"

# --- the packages -------------------------------------------------------------------
debs="$ROOT/build-arm64-deb/out"
if DEB_OUT="$debs" "$ROOT/tools/build-arm64.sh" >/dev/null; then
  game_deb="$(ls "$debs"/actiondemo_*_arm64.deb)"
  dev_deb="$(ls "$debs"/libactionkit-dev_*_arm64.deb)"
  tags="$(lintian --tag-display-limit 0 "$game_deb" "$dev_deb" 2>/dev/null)"
  echo "$tags" | grep -E '^[EW]: ' && fail "lintian has errors or warnings for the arm64 packages"
  depends="$(dpkg-deb -f "$game_deb" Depends)"
  echo "arm64: actiondemo Depends: $depends"
  for lib in libc6 libsdl2-2.0-0 libpng16-16; do
    [[ ", $depends" == *", $lib "* || ", $depends" == *", $lib" ]] || fail "actiondemo (arm64) does not depend on $lib"
  done
  unpacked="$(mktemp -d)"
  dpkg-deb -x "$game_deb" "$unpacked"
  # e_machine, bytes 18 and 19 of the ELF header: 0xB7 is AArch64.
  [ "$(od -An -tx1 -j18 -N2 "$unpacked/usr/libexec/actiondemo/ActionDemo" | tr -d ' ')" = "b700" ] ||
    fail "the arm64 package's game is not an aarch64 program"
  rm -rf "$unpacked"
  apt-get install -s "$game_deb" "$dev_deb" >/dev/null 2>&1 || fail "the arm64 packages' Depends cannot be met"
else
  fail "the arm64 packages could not be built"
fi
exit $status

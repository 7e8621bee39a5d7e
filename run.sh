#!/usr/bin/env bash
# Installs what the game needs and is missing, builds only the game and
# starts it in assets/.
#
# On a machine with no display at all (DISPLAY unset, or its X server out of
# reach, and no Wayland session) it says so, then plays a short scripted run
# on a private virtual X server and saves screenshots and an animated GIF in
# out/demo/ (see tools/headless_demo.sh).
#
# ./run.sh --web builds the web page instead (tools/build-web.sh), serves
# out/web/ on 127.0.0.1 (PORT, 8080 by default) and prints the address to
# open in a browser.
set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"

if [ "${1:-}" = "--web" ]; then
  "$ROOT/tools/build-web.sh"
  exec node "$ROOT/tools/serve-web.mjs" "$ROOT/out/web" "${PORT:-8080}"
fi

# What playing needs is installed in one go: with DISPLAY set, xdpyinfo too,
# to see whether the X server answers; with no display at all, what the
# headless run needs.
if [ -n "${WAYLAND_DISPLAY:-}" ]; then
  install_missing_packages "${PLAY_PACKAGES[@]}"
elif [ -n "${DISPLAY:-}" ]; then
  install_missing_packages "${PLAY_PACKAGES[@]}" x11-utils
else
  install_missing_packages "${PLAY_PACKAGES[@]}" "${HEADLESS_PACKAGES[@]}"
fi

display_reachable() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

# Only the game is built (and for the headless run, its screen capture
# tool), not the tests: ./test.sh builds everything.
if display_reachable; then
  build_targets "$BUILD" ActionDemo
else
  if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: no display: DISPLAY is not set, so the game's window cannot be shown." >&2
  else
    echo "run.sh: no display: the X server at DISPLAY=$DISPLAY cannot be reached, so the game's window cannot be shown." >&2
  fi
  echo "run.sh: playing a short scripted run (walk, jump, throw, Escape) on a virtual X server instead." >&2
  install_missing_packages "${HEADLESS_PACKAGES[@]}"
  build_targets "$BUILD" ActionDemo x11_capture
  BUILD="$BUILD" exec "$ROOT/tools/headless_demo.sh" "$ROOT/out/demo"
fi

cd "$ROOT/assets"
exec "$BUILD/ActionDemo"

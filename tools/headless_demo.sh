#!/usr/bin/env bash
# Plays a short scripted run of the built game on a private virtual X server
# (Xvfb) and saves what its window showed: a few PNG screenshots, every
# frame sampled into an animated GIF, and the game's AppLog.txt.
#
#   tools/headless_demo.sh [OUT_DIR]      (default: out/demo)
#
# The keys are real key events (xdotool, through the XTEST extension) sent
# to the focused game window: walk right and back, jump, throw in mid-jump,
# then Escape. Needs the build (run.sh makes it) and Xvfb, xdotool and
# ImageMagick from tools/setup.sh. Exits non-zero when the game does not
# end with 0.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
OUT="${1:-$ROOT/out/demo}"
GAME="$BUILD/ActionDemo"
CAPTURE="$BUILD/tools/x11_capture"

for tool in "$GAME" "$CAPTURE"; do
  [ -x "$tool" ] || { echo "headless_demo: $tool is missing; build first (./run.sh does)" >&2; exit 1; }
done
for cmd in Xvfb xdotool convert; do
  command -v "$cmd" >/dev/null || { echo "headless_demo: $cmd is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/actiondemo-demo-XXXXXX")"
xvfb_pid=""
game_pid=""
capture_pid=""
cleanup() {
  # Only the processes this script started, by their ids.
  for pid in "$capture_pid" "$game_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "$capture_pid" "$game_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display number of Xvfb's own choosing, so no two runs collide.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$WORK/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$WORK/xvfb.log" >&2; echo "headless_demo: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$WORK/display" ] || { echo "headless_demo: Xvfb did not report its display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
# A private runtime folder keeps the game's second-copy lock apart from
# any copy the user runs.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The game runs in a copy of the pictures, so its log lands there.
mkdir "$WORK/game"
cp "$ROOT/assets/jiki.png" "$ROOT/assets/haikei_white.bmp" "$ROOT/assets/kage.bmp" "$WORK/game/"
(cd "$WORK/game" && exec "$GAME") >"$WORK/game.out" 2>&1 &
game_pid=$!

window=""
for _ in $(seq 100); do
  window="$(xdotool search --onlyvisible --name '^ActionDemo$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { echo "headless_demo: the game showed no window" >&2; cat "$WORK/game.out" >&2; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5

rm -rf "$OUT"
mkdir -p "$OUT" "$WORK/frames"
# Every frame sampled 12.5 times a second while the script plays.
"$CAPTURE" --every 80 --count 150 "$WORK/frames/f" &
capture_pid=$!

shot() { "$CAPTURE" "$OUT/$1.png"; }
hold() {  # hold KEY SECONDS
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

shot 1-start
sleep 0.4
hold Right 0.4
sleep 0.2
shot 2-walked-right
hold Left 0.4
sleep 0.3
hold c 0.1
sleep 0.4
shot 3-jump
sleep 0.3
hold x 0.1
sleep 0.1
shot 4-throw-in-mid-jump
sleep 2.5
shot 5-landed
hold Down 0.2
sleep 0.3
xdotool keydown Escape

status=0
for _ in $(seq 100); do
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
xdotool keyup Escape 2>/dev/null || true
if kill -0 "$game_pid" 2>/dev/null; then
  echo "headless_demo: the game did not end on Escape" >&2
  status=1
else
  wait "$game_pid" && code=0 || code=$?
  game_pid=""
  echo "Game exit code: $code"
  [ "$code" -eq 0 ] || status=1
fi
wait "$capture_pid" 2>/dev/null || true
capture_pid=""

cp "$WORK/game/AppLog.txt" "$OUT/AppLog.txt" 2>/dev/null || true
frames=("$WORK"/frames/f*.png)
if [ -e "${frames[0]}" ]; then
  # Half size keeps the GIF small; 8 hundredths of a second per frame as recorded.
  convert -delay 8 -loop 0 "${frames[@]}" -resize 50% -layers Optimize "$OUT/demo.gif"
fi

echo "Headless demo saved in $OUT:"
ls -1 "$OUT" | sed 's/^/  /'
exit "$status"

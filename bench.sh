#!/usr/bin/env bash
# Builds the project for speed (Release, in build-bench/) and prints one table
# of performance figures: the game against a plain SDL2 program drawing the
# same pictures, every figure a ratio against a reference measured in this
# same run (see docs/performance.md).
#
# The figures are taken on a private Xvfb (1024x768, 24-bit, 60 Hz) so that
# nothing else on the display disturbs them; BENCH_DISPLAY=:N measures on an
# X server that is already running instead. BENCH_QUICK=1 runs a short
# version (for trying the script out; its figures are rougher);
# BENCH_STEPS=8 (or 7,8) runs only the steps named (tools/perf_runner.cpp).
#
# Then the web page's rows, 9 (bench/web_bench.mjs): the page built as
# tools/build-web.sh builds it, in headless Chromium and Firefox, against a
# bare page in the same browser and run; BENCH_WEB=0 leaves them out, and
# BENCH_STEPS without 9 does too.set -euo pipefail
source "$(dirname "$0")/tools/setup.sh"
install_missing_packages
build_project "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DACTIONDEMO_TESTS=OFF >&2

XVFB_PID=""
XVFB_LOG=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  [ -n "$XVFB_LOG" ] && rm -f "$XVFB_LOG"
}
trap cleanup EXIT

if [ -n "${BENCH_DISPLAY:-}" ]; then
  export DISPLAY="$BENCH_DISPLAY"
else
  # Xvfb picks a free display number itself and writes it to the given fd.
  XVFB_LOG="$(mktemp /tmp/actiondemo-bench-xvfb.XXXXXX)"
  Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset >"$XVFB_LOG" 2>/dev/null &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$XVFB_LOG" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$XVFB_LOG" | tr -dc '0-9')"
  export DISPLAY
fi

RUNNER_ARGS=(--bench-dir "$ROOT/build-bench/bench" --game "$ROOT/build-bench/ActionDemo" --assets "$ROOT/assets")
[ -n "$XVFB_PID" ] && RUNNER_ARGS+=(--xserver-pid "$XVFB_PID")
[ "${BENCH_QUICK:-0}" = "1" ] && RUNNER_ARGS+=(--quick)
[ -n "${BENCH_STEPS:-}" ] && RUNNER_ARGS+=(--only "$BENCH_STEPS")
"$ROOT/build-bench/tools/perf_runner" "${RUNNER_ARGS[@]}"

if [ "${BENCH_WEB:-1}" != "0" ] && { [ -z "${BENCH_STEPS:-}" ] || [[ ",$BENCH_STEPS," == *",9,"* ]]; }; then
  install_web_packages
  "$ROOT/tools/build-web.sh" >&2
  (cd "$ROOT/tests/web" && npm ci --no-audit --no-fund --loglevel=error) >&2
  WEB_BENCH_ARGS=("$ROOT/out/web")
  [ "${BENCH_QUICK:-0}" = "1" ] && WEB_BENCH_ARGS+=(--quick)
  node "$ROOT/bench/web_bench.mjs" "${WEB_BENCH_ARGS[@]}"
fi

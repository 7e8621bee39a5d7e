#!/usr/bin/env bash
# Builds the game for 64-bit Windows on Debian, with MinGW-w64, and makes a
# ready-to-run folder and its zip:
#
#   out/windows/ActionDemo.exe       the game (C and C++ runtimes, SDL2,
#                                    libpng and zlib linked in: no DLLs),
#                                    with its icon, version information and
#                                    manifest (tools/windows/ActionDemo.rc)
#   out/windows/jiki.png, haikei_white.bmp, kage.bmp
#                                    the pictures, drawn by tools/make_assets
#   out/windows/README.txt           how to get it and run it
#   out/ActionDemo-windows.zip       the folder, zipped
#
# SDL2, libpng and zlib for Windows are built from Debian's own source
# packages once, into build-windows/third_party (tools/third_party/); the
# game is built in build-windows/game. Nothing is downloaded but Debian
# packages. WINDOWS_TESTS=ON also builds the test tiers that run under Wine.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

install_windows_packages

WB="$ROOT/build-windows"
OUT="$ROOT/out/windows"
TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake"
PREFIX="$WB/third_party/prefix"
JOBS="$(nproc)"

"$ROOT/tools/third_party/build-libs.sh" "$TOOLCHAIN" "$WB/third_party"

targets=(ActionDemo)
prefixes="$PREFIX"
if [ "${WINDOWS_TESTS:-OFF}" = ON ]; then
  # GoogleTest for Windows, from the sources Debian's libgtest-dev ships,
  # built once per version of that package.
  GTEST="$WB/gtest"
  stamp="$(dpkg-query -W -f='${Version}' libgtest-dev; sha256sum "$TOOLCHAIN" | cut -d' ' -f1)"
  if [ ! -f "$GTEST/prefix/.stamp" ] || [ "$(cat "$GTEST/prefix/.stamp")" != "$stamp" ]; then
    rm -rf "$GTEST"
    cmake -S /usr/src/googletest -B "$GTEST/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$GTEST/prefix" -Dgtest_disable_pthreads=OFF >/dev/null &&
      cmake --build "$GTEST/build" -j "$JOBS" >/dev/null && cmake --install "$GTEST/build" >/dev/null ||
      { echo "build-windows.sh: GoogleTest could not be built for Windows" >&2; exit 1; }
    echo "$stamp" >"$GTEST/prefix/.stamp"
  fi
  prefixes="$PREFIX;$GTEST/prefix"
  targets+=(unit_tests offscreen_tests find_game_window)
fi

cmake -S "$ROOT" -B "$WB/game" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" \
  -DACTIONDEMO_TESTS="${WINDOWS_TESTS:-OFF}" -DACTIONDEMO_BENCH=OFF >/dev/null
cmake --build "$WB/game" -j "$JOBS" --target "${targets[@]}"

# The pictures come from the generator, built for this machine: it needs
# only libpng.
mkdir -p "$WB/host"
c++ -std=c++20 -O2 "$ROOT/tools/make_assets.cpp" -o "$WB/host/make_assets" $(pkg-config --cflags --libs libpng)

rm -rf "$OUT" "$ROOT/out/ActionDemo-windows.zip"
mkdir -p "$OUT"
x86_64-w64-mingw32-strip -o "$OUT/ActionDemo.exe" "$WB/game/ActionDemo.exe"
"$WB/host/make_assets" "$WB/host/assets" >/dev/null
cp "$WB/host/assets/jiki.png" "$WB/host/assets/haikei_white.bmp" "$WB/host/assets/kage.bmp" "$OUT/"
sed 's/$/\r/' "$ROOT/tools/windows/README.txt" >"$OUT/README.txt"

# The game must need nothing but Windows' own DLLs; any other would have to
# be shipped beside it.
system_dlls='(advapi32|dwmapi|gdi32|imm32|kernel32|msvcrt|ole32|oleaut32|setupapi|shell32|user32|version|winmm|dinput8|cfgmgr32)\.dll'
unexpected="$(x86_64-w64-mingw32-objdump -p "$OUT/ActionDemo.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
  grep -viE "^$system_dlls\$" || true)"
if [ -n "$unexpected" ]; then
  echo "build-windows.sh: ActionDemo.exe needs DLLs that are not part of Windows: $unexpected" >&2
  exit 1
fi

(cd "$ROOT/out" && zip -q -r -X ActionDemo-windows.zip windows)
echo "Built $OUT and $ROOT/out/ActionDemo-windows.zip"

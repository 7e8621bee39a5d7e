#!/usr/bin/env bash
# Builds the picture fuzzer with clang (libFuzzer, AddressSanitizer and
# UBSan, the kit instrumented for coverage) in its own build folder and runs
# it for a bounded time, seeded from the BMP and PNG test suites.
#
#   fuzz/run_fuzz.sh [seconds]      (default 60)
#
# FUZZ_BUILD overrides the build folder (default build-fuzz). Inputs that
# found new coverage stay in $FUZZ_BUILD/picture-corpus for the next run;
# a crash leaves its input as crash-* in the build folder and fails.
set -euo pipefail

SECONDS_TO_RUN="${1:-60}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${FUZZ_BUILD:-$ROOT/build-fuzz}"
TESTDATA="$ROOT/tests/data"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DACTIONDEMO_FUZZ=ON -DACTIONDEMO_TESTS=OFF -DACTIONDEMO_BENCH=OFF \
  -DACTIONDEMO_SANITIZE=address,undefined,fuzzer-no-link >/dev/null
cmake --build "$BUILD" -j2 --target picture_fuzz

# Seeds: every suite file alone, and a few picture + companion pairs (same
# size, other size, undecodable companion).
SEEDS="$BUILD/picture-seeds"
rm -rf "$SEEDS"
mkdir -p "$SEEDS" "$BUILD/picture-corpus"
cp "$TESTDATA"/bmpsuite/good/*.bmp "$TESTDATA"/bmpsuite/bad/*.bmp "$SEEDS"/
for f in "$TESTDATA"/pngsuite/*.png "$TESTDATA"/pngsuite/interlaced/*.png; do
  cp "$f" "$SEEDS/$(basename "$(dirname "$f")")-$(basename "$f")"
done
pair() {  # pair NAME PICTURE COMPANION
  { cat "$2"; printf '#PAIR_a#'; cat "$3"; } >"$SEEDS/pair-$1"
}
pair png-grey "$TESTDATA/pngsuite/basn6a08.png" "$TESTDATA/pngsuite/basn0g08.png"
pair bmp-pal "$TESTDATA/bmpsuite/good/rgb24.bmp" "$TESTDATA/bmpsuite/good/pal8.bmp"
pair png-bmp-size "$TESTDATA/pngsuite/basn2c08.png" "$TESTDATA/bmpsuite/good/rgb24.bmp"
pair bmp-rle-bad "$TESTDATA/bmpsuite/good/pal8rle.bmp" "$TESTDATA/bmpsuite/bad/badrle.bmp"

"$BUILD/fuzz/picture_fuzz" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=3072 -timeout=30 \
  -dict="$ROOT/fuzz/picture_fuzz.dict" -print_final_stats=1 -artifact_prefix="$BUILD/" \
  "$BUILD/picture-corpus" "$SEEDS"

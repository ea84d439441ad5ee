#!/usr/bin/env bash
# Runs the picture loader's fuzzer for SECONDS (default 60; further arguments go to
# libFuzzer, e.g. -jobs=4 -workers=4), starting from the seed corpus
# in tests/fuzz/corpus. New inputs go to build-fuzz/corpus; a crash, a hang (over 2 s),
# a drawing past its budget or an allocation over the limits leaves its input in
# build-fuzz/artifacts/ - copy it into tests/fuzz/corpus once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed: run scripts/setup.sh" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASELORE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz_pictures
mkdir -p build-fuzz/corpus build-fuzz/artifacts
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}"
# Inputs up to 64 KB; 256 MB is the bitmap limit, 100 MB what a metafile may use.
# From build-fuzz/, where libFuzzer also writes the logs of -jobs runs.
cd build-fuzz
exec tests/fuzz/fuzz_pictures corpus ../tests/fuzz/corpus \
  -max_total_time="$seconds" -max_len=65536 -timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=257 \
  -artifact_prefix=artifacts/ -print_final_stats=1 "$@"

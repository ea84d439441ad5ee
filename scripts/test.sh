#!/usr/bin/env bash
# Sets up the machine, builds Caselore and runs every test; then builds it a second time
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and runs every test
# again there, so a memory fault, a leak or undefined behaviour stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)")

# -O1 and line tables only: the sanitizers' own advice for speed, half the compile time of
# -O2 -g under them, and every report still names its file and line. No benchmarks.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCASELORE_SANITIZE=ON \
    -DCASELORE_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$(nproc)"
# The first fault ends its test with an error; leaks are looked for when a program ends.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd build-asan
ctest --output-on-failure --parallel "$(nproc)"

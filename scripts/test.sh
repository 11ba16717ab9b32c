#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the fuzz smoke runs
# and the unit tests under AddressSanitizer + UBSan, then the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset fuzz
cmake --build --preset fuzz
scripts/fuzz-smoke.sh build/fuzz

cmake --preset asan
cmake --build --preset asan --target unit_tests  # it runs the unit tests alone
ctest --preset asan --parallel 2

# The tests and benchmarks on, also in a build folder the run command made.
cmake --preset default -DTAVRIN_TESTS=ON -DTAVRIN_BENCHMARKS=ON
cmake --build --preset default
ctest --preset default --parallel 2

# The Debian package: built, checked, installed here and started once.
scripts/package-check.sh build/default

# Every benchmark program still starts and prints its table (a few seconds;
# the figures of this short run mean nothing).
bench/run-all.sh --short build/default

#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: the main build, then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
./scripts/install-deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=$?
# The conformance cartridges' results, whatever the outcome.
cmake --build build --target conformance_summary
[ "$status" -eq 0 ] || exit "$status"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORLENVALE_SANITIZE=ON -DORLENVALE_UNIT_TESTS_ONLY=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

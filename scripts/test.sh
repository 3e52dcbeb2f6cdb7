#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the main build (native
# and Java tests under ctest), a sanitizer build, whose native tests and
# Java tests (the library under the sanitizers, their runtimes preloaded into
# the virtual machine) run again, and the fuzz targets for a fixed number of
# executions each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -DKV_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure)
cmake -S . -B build-asan -DKV_SANITIZE=ON -DKV_JAVA=ON -DKV_WERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" -L native --output-on-failure)
(cd build-asan && ctest -j "$jobs" -R '^java:' --output-on-failure)
bash scripts/fuzz.sh

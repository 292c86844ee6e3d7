#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: bash tools/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}"

build=${1:-build}
# The long steps are announced with what they take the first time on 2 cores; apt, the build and
# ctest show their own progress within them.
echo "== Building in $build/ (the first time takes a few minutes)"
# Warnings fail the build here, so that none reaches a release.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTRO_WERROR=ON \
    ${ZANTRO_CMAKE_ARGS:-}
cmake --build "$build"
echo "== Running every test (about 2 minutes; tst_faults, the longest, ends last)"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2
echo "== Built and tested in $((SECONDS / 60)) min $((SECONDS % 60)) s"

#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: bash tools/test.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}"

build=${1:-build}
# Warnings fail the build here, so that none reaches a release.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTRO_WERROR=ON \
    ${ZANTRO_CMAKE_ARGS:-}
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2

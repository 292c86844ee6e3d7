#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over our own sources in src/, tests/ and
# bench/, each file with the flags of its compile command. Any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build-analysis

# The bench is analysed with the rest; its X tool's headers come with the CI packages.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_GLOBAL_AUTOGEN_TARGET=ON \
    -DZANTRO_BENCH=ON -DZANTRO_WERROR=ON
# Only what moc and uic generate is needed (configuring wrote Settings.h); nothing is compiled.
cmake --build "$build" --target autogen -j2

bash .ci/analyse.sh "$build"

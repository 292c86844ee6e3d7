#!/usr/bin/env bash
# The other build: the test command builds with Ninja and GCC, so this builds from a clean folder
# with Unix Makefiles (CMake's default generator, which IDEs and Debian's debhelper use) and Clang,
# the bench included, and runs every test there. It runs them once, without sanitizers, and leaves
# the package alone: 20-sanitize and 50-package cover those on the GCC build.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-makefiles-clang
rm -rf "$build"
# No build type is given, as in a plain `cmake -S . -B build`: the project's default has to make
# it an optimised one.
cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER=clang++ \
    -DZANTRO_WERROR=ON -DZANTRO_BENCH=ON
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" ||
    { echo "makefiles-clang: a plain configure did not default to RelWithDebInfo" >&2; exit 1; }
cmake --build "$build" -j2
ctest --test-dir "$build" --output-on-failure --timeout 300 -j2
echo "makefiles-clang: built and tested"

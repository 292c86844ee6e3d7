#!/usr/bin/env bash
# Sets up, builds the Debian package and checks it with lintian. Usage: bash tools/package.sh
# [build-dir]; the .deb lands there (default build-package), and the last line says how to
# install it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}" "${ZANTRO_PACKAGE_PACKAGES[@]}"

build=${1:-build-package}
# Built as Debian builds its packages: the build type None leaves the optimisation to the flags
# dpkg-buildflags gives, hardening among them (stack protector, fortified libc calls, relocations
# made read-only and bound at start). CMake reads no CPPFLAGS, so they go with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
ldflags=$(flags LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    -DBUILD_TESTING=OFF ${ZANTRO_CMAKE_ARGS:-}
# The compile and link lines are kept, for a check that none went without the flags.
cmake --build "$build" --verbose | tee "$build/build.log"
rm -f "$build"/zantro_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/zantro_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: expected one .deb, got: ${debs[*]}" >&2; exit 1; }

deb=$(realpath "${debs[0]}")

echo "== Checking the package with lintian (some seconds)"
lintian --display-info --fail-on error,warning,info "$deb"
echo "package: built $deb; install it with: sudo apt install $deb"

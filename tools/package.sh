#!/usr/bin/env bash
# Sets up, builds the Debian package and checks it with lintian. Usage: bash tools/package.sh
# [build-dir]; the .deb lands there (default build-package), and the last line says how to
# install it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}" "${ZANTRO_PACKAGE_PACKAGES[@]}"

build=${1:-build-package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF ${ZANTRO_CMAKE_ARGS:-}
cmake --build "$build"
rm -f "$build"/zantro_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/zantro_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "package: expected one .deb, got: ${debs[*]}" >&2; exit 1; }

deb=$(realpath "${debs[0]}")

lintian --fail-on error,warning "$deb"
echo "package: built $deb; install it with: sudo apt install $deb"

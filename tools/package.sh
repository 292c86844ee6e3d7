#!/usr/bin/env bash
# Sets up, builds the Debian source and binary packages with dpkg-buildpackage, as debian/ says,
# and checks them with lintian. Usage: bash tools/package.sh [build-dir]; the packages land there
# (default build-package) with SHA256SUMS, and the last line says how to install them.
# DEB_BUILD_OPTIONS is honoured: nocheck leaves the tests out, parallel=N sets the jobs (else as
# many as processors). ZANTRO_SIGNING_KEY (the fingerprint of the apt repository's key) signs
# SHA256SUMS, in SHA256SUMS.asc.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_PACKAGE_PACKAGES[@]}"
zantro_build_deps

build=${1:-build-package}
# The packages' time is that of the release, which dpkg-buildpackage reads from debian/changelog.
unset SOURCE_DATE_EPOCH
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
source=$build/zantro-$version
mkdir -p "$build"
rm -rf "$source" "$build"/zantro_"$version"* "$build"/zantro-dbgsym_"$version"* "$build"/SHA256SUMS*

# dpkg-buildpackage writes beside the folder it builds in, and the source package takes in all that
# folder holds: so the build runs in a copy of the sources alone.
bash tools/copy-sources.sh "$source"
# The source package records each file's permissions and time. Those of a clone follow the umask
# and the hour it was made; a build of the same commit has to give the same bytes whoever cloned
# it, so they become what git keeps (read for all, executable or not) and the release's time.
chmod -R u+rwX,go=rX "$source"
find "$source" -exec touch -h -d "@$(dpkg-parsechangelog -S Timestamp)" {} +

jobs=()
[[ " ${DEB_BUILD_OPTIONS:-} " == *" parallel="* ]] || jobs=(-J"$(nproc)")
echo "== Building the packages with dpkg-buildpackage (a few minutes; the tests, unless"
echo "   DEB_BUILD_OPTIONS has nocheck, about one more)"
log=$build/zantro_${version}_$arch.build
(cd "$source" && dpkg-buildpackage -us -uc "${jobs[@]}") 2>&1 | tee "$log"

changes=$build/zantro_${version}_$arch.changes
deb=$(realpath "$build/zantro_${version}_$arch.deb")
[ -f "$deb" ] && [ -f "$build/zantro-dbgsym_${version}_$arch.deb" ] ||
    { echo "package: dpkg-buildpackage made no .deb or no -dbgsym package" >&2; exit 1; }

echo "== Checking the source and binary packages with lintian (some seconds)"
lintian --display-info --fail-on error,warning,info "$changes"

# Checksums of what a user downloads: the files the .changes lists, and the .changes itself.
mapfile -t listed < <(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0}
                           on && NF == 3 {print $3}' "$changes")
bash tools/sums.sh "$build" "${listed[@]}" "$(basename "$changes")"
echo "package: built $deb, its debug symbols and the source package in $build/;" \
     "install it with: sudo apt install $deb"

#!/usr/bin/env bash
# Builds twice, without the tests, and checks that what the build makes comes out byte for byte
# the same although the second build differs from the first in its folder, user, time (398 days
# later, under faketime), time zone, locale, umask and number of parallel jobs; diffoscope explains
# any difference. By default the Debian packages (the package command: the source package, the
# .deb and the -dbgsym package); with --windows, the Windows zip, installer and bill of materials
# (tools/windows.sh, with the same cached Qt and libcurl).
#
# Usage: bash tools/reproducible.sh [--windows] [first-build-dir]. Given the folder of a build of
# these sources made in this same environment (as CI's packaging stage leaves build-package/, made
# without the tests, and its Windows stage build-windows/), that build is the first one and only
# the second is made.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
windows=false
if [ "${1:-}" = --windows ]; then
    windows=true
    shift
    zantro_deps "${ZANTRO_REPRODUCIBLE_PACKAGES[@]}"
else
    zantro_deps "${ZANTRO_PACKAGE_PACKAGES[@]}" "${ZANTRO_REPRODUCIBLE_PACKAGES[@]}"
fi
fail() {
    echo "reproducible: $*" >&2
    exit 1
}
unset SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/zantro-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"

# build_command FOLDER: one build of the sources in the current folder, its products left in
# FOLDER; jobs_used FOLDER: how many parallel jobs that build ran.
if $windows; then
    version=$(sed -n 's/^project(zantro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    products=("zantro-$version-windows-x64.zip" "zantro-$version-setup.exe"
              "zantro-$version-windows-x64.spdx.json")
    build_command=(bash -c 'bash tools/windows.sh --no-tests && mkdir -p "$1" &&
                            cp build-windows/*.zip build-windows/*-setup.exe \
                               build-windows/*.spdx.json "$1"/' windows)
    # Both builds take Qt and libcurl from the one cache, which the second has no need to rebuild.
    export ZANTRO_WINDOWS_CACHE=${ZANTRO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zantro-windows}
    jobs_used() { echo "${ZANTRO_WINDOWS_JOBS:-$(nproc)}"; }
else
    version=$(dpkg-parsechangelog -S Version)
    arch=$(dpkg --print-architecture)
    products=("zantro_$version.dsc" "zantro_$version.tar.xz" "zantro_${version}_$arch.deb"
              "zantro-dbgsym_${version}_$arch.deb")
    build_command=(bash tools/package.sh)
    jobs_used() {
        sed -n 's/.*DEB_BUILD_OPTIONS="[^"]*parallel=\([0-9]*\).*/\1/p' \
            "$1/zantro_${version}_$arch.buildinfo"
    }
fi
# Whatever else DEB_BUILD_OPTIONS asks of the first build, it asks of the second.
options=nocheck
for o in ${DEB_BUILD_OPTIONS:-}; do
    [[ $o == nocheck || $o == parallel=* ]] || options+=" $o"
done

first=${1:-}
if [ -z "$first" ]; then
    first=$work/first
    echo "== The first build, in $first"
    DEB_BUILD_OPTIONS="$options" "${build_command[@]}" "$first" >"$work/first.log" 2>&1 ||
        { tail -n 40 "$work/first.log"; fail "the first build failed (its log's end above)"; }
fi
for p in "${products[@]}"; do
    [ -f "$first/$p" ] || fail "$first holds no $p: build it first"
done

# The second build differs from the first in each of these, whatever the first one's were.
first_jobs=$(jobs_used "$first")
jobs=$((${first_jobs:-1} + 1))
umask_now=$(umask)
second_umask=0077
[ "$umask_now" != 0077 ] || second_umask=0022
# 14 hours east of UTC, a zone no machine of ours keeps; Estonian, whose alphabet sorts z after s.
zone=LINT-14
[ "${TZ:-}" != "$zone" ] || zone=UTC+12
locale=et_EE.UTF-8
mkdir "$work/locale"
localedef -i et_EE -f UTF-8 "$work/locale/$locale" || fail "localedef could not make $locale"

# The second build's sources, copied as they are (the package command makes their permissions and
# times its own), in a folder of another depth and name.
src=$work/second/sources-elsewhere/zantro
mkdir -p "$(dirname "$src")"
bash tools/copy-sources.sh "$src"
second=$work/second/out
mkdir "$second" "$work/second/home"

# Another user: root builds the Debian packages as nobody; anyone else as root, in a user
# namespace of their own. The Windows build, which reads the cache of its first, runs as user 4242
# in a user namespace of its own.
# faketime shifts the times stat() reads too, unlike a later day, on which a file keeps the time
# it was given: the Windows build gives every packaged file the release's time, and NSIS reads it.
clock=()
if $windows; then
    clock=(NO_FAKE_STAT=1)
    as_other=(unshare --user --map-user=4242 --map-group=4242)
    who="user 4242 (in a user namespace)"
elif [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$work/second"
    as_other=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    who=nobody
else
    as_other=(unshare --map-root-user)
    who="root (in a user namespace)"
fi
echo "== The second build, in $second: as $who, under faketime 398 days on, TZ=$zone," \
     "LC_ALL=$locale, umask $second_umask, $jobs parallel jobs (a few minutes)"
status=0
(
    cd "$src"
    umask "$second_umask"
    "${as_other[@]}" env HOME="$work/second/home" TZ="$zone" LOCPATH="$work/locale" \
        LANG="$locale" LC_ALL="$locale" LANGUAGE=et DEB_BUILD_OPTIONS="$options parallel=$jobs" \
        ZANTRO_WINDOWS_JOBS="$jobs" "${clock[@]}" \
        faketime -m --exclude-monotonic -f +398d "${build_command[@]}" "$second"
) >"$work/second.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -n 40 "$work/second.log"
    fail "the second build failed (its log's end above)"
fi
$windows || { grep -q "^Environment:" "$second/zantro_${version}_$arch.buildinfo" &&
    grep -q "parallel=$jobs" "$second/zantro_${version}_$arch.buildinfo"; } ||
    fail "the second build did not run with parallel=$jobs"

differ=()
for p in "${products[@]}"; do
    a=$(sha256sum <"$first/$p" | cut -d' ' -f1)
    b=$(sha256sum <"$second/$p" | cut -d' ' -f1)
    echo "$a $b $p"
    [ "$a" = "$b" ] || differ+=("$p")
done
if [ ${#differ[@]} -gt 0 ]; then
    dpkg-query -W -f='${Status}' diffoscope-minimal 2>/dev/null | grep -q 'install ok installed' ||
        zantro_apt install --no-install-recommends diffoscope-minimal
    for p in "${differ[@]}"; do
        diffoscope --text - "$first/$p" "$second/$p" || true
    done
    fail "the two builds differ in: ${differ[*]} (diffoscope above says how)"
fi
echo "reproducible: both builds gave the same ${products[*]}"

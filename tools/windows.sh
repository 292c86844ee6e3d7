#!/usr/bin/env bash
# Builds Zantro for Windows x64 on Debian 12: Qt and libcurl for Windows from Debian's source
# packages (once, into a cache outside the tree), then Zantro, its HTTP module and the tests with
# MinGW-w64, runs the tests under Wine, and makes the portable zip and the installer in
# build-windows/.
#
# Usage: bash tools/windows.sh [--toolchain]
#   --toolchain  only make sure the cached Qt and libcurl for Windows are there
# ZANTRO_WINDOWS_CACHE overrides the cache folder (an empty one gives a cold run).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
. tools/deps.sh

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}" "${ZANTRO_WINDOWS_PACKAGES[@]}"

jobs=${ZANTRO_WINDOWS_JOBS:-2}
cache=${ZANTRO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zantro-windows}
mkdir -p "$cache/src" "$cache/logs"
toolchain=$src/cmake/mingw-w64-x86_64.cmake

log() { echo "windows: $*"; }
fail() {
    echo "windows: $*" >&2
    exit 1
}

# The source packages come from the Debian archive this machine already uses; apt-get source
# needs its deb-src twin, which a fresh machine lacks.
have_source() { apt-cache showsrc "$1" 2>/dev/null | grep '^Package:' >/dev/null; }
ensure_deb_src() {
    have_source qt6-base && have_source curl && return 0
    local list=/etc/apt/sources.list.d/debian.sources
    [ -f "$list" ] || fail "no $list to take the archive from; add a deb-src line for it"
    log "adding deb-src for the archive in $list"
    sed 's/^Types: deb$/Types: deb-src/' "$list" |
        "${sudo[@]}" tee /etc/apt/sources.list.d/zantro-deb-src.sources >/dev/null
    "${sudo[@]}" apt-get update -q
    have_source qt6-base && have_source curl || fail "apt-get source still finds no qt6-base/curl"
}

# Unpacks a source package (Debian's patches applied) into the cache once; prints its folder.
unpack_source() {
    local pkg=$1 version dir
    version=$(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -V | tail -1)
    dir=$cache/src/$pkg-$version
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir"
        (cd "$cache/src" && apt-get source -q --download-only "$pkg=$version" >&2 &&
            dpkg-source -x "${pkg}_${version#*:}.dsc" "$dir" >&2)
        touch "$dir/.unpacked"
    fi
    echo "$dir"
}

# Qt for Windows, with Debian's Linux Qt of the same version as the host tools, and only what
# Zantro and its tests use: Core, Gui, Widgets, Test, the windows platform plugin with the
# windowsvista style, and the offscreen plugin the tests run on.
QT_CONFIGURE=(-release -shared -nomake examples -nomake tests
    -qt-zlib -qt-libpng -no-libjpeg -no-gif -no-ico -qt-pcre -qt-harfbuzz -qt-freetype
    -no-icu -no-opengl -no-dbus -no-zstd
    # Debian's source leaves out the tablet headers.
    -no-feature-tabletevent
    -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-xml
    -no-feature-concurrent -no-feature-vulkan -no-feature-direct2d
    -no-feature-androiddeployqt -no-feature-macdeployqt
    -no-feature-sessionmanager -no-feature-systemtrayicon -no-feature-pdf -no-feature-movie
    -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
    -no-feature-undocommand -no-feature-undostack -no-feature-undogroup -no-feature-undoview
    -no-feature-sharedmemory -no-feature-systemsemaphore
    -no-feature-jalalicalendar -no-feature-islamiccivilcalendar -no-feature-hijricalendar
    -no-feature-graphicsview -no-feature-graphicseffect -no-feature-mdiarea
    -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-colordialog
    -no-feature-filedialog -no-feature-fontdialog -no-feature-fontcombobox -no-feature-wizard
    -no-feature-columnview -no-feature-tableview -no-feature-tablewidget -no-feature-treeview
    -no-feature-treewidget -no-feature-dockwidget -no-feature-toolbox -no-feature-lcdnumber
    -no-feature-dial -no-feature-splashscreen -no-feature-keysequenceedit
    -no-feature-datawidgetmapper -no-feature-inputdialog -no-feature-errormessage
    -no-feature-progressdialog -no-feature-textbrowser -no-feature-commandlinkbutton
    -no-feature-mainwindow -no-feature-toolbar -no-feature-statusbar -no-feature-menubar
    -no-feature-filesystemmodel -no-feature-fscompleter)

build_qt() {
    local qtsrc=$1 prefix=$2 work=$cache/work/qt
    rm -rf "$work" "$prefix"
    mkdir -p "$work"
    log "building Qt for Windows into $prefix (log: $cache/logs/qt.log)"
    local start=$SECONDS
    (
        cd "$work"
        "$qtsrc/configure" -prefix "$prefix" -qt-host-path /usr -xplatform win32-g++ \
            "${QT_CONFIGURE[@]}" -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
        nice -n 19 cmake --build . --parallel "$jobs"
        cmake --install .
    ) >"$cache/logs/qt.log" 2>&1 || {
        tail -40 "$cache/logs/qt.log" >&2
        fail "the Qt build failed; see $cache/logs/qt.log"
    }
    log "Qt built in $((SECONDS - start)) s"
    rm -rf "$work"
}

# libcurl for Windows with Schannel, Windows' own TLS and certificate store: no OpenSSL to ship,
# and no CA bundle path from this machine baked in.
CURL_CONFIGURE=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF
    -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF
    -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF
    -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)

build_curl() {
    local cursrc=$1 prefix=$2 work=$cache/work/curl
    rm -rf "$work" "$prefix"
    log "building libcurl for Windows into $prefix (log: $cache/logs/curl.log)"
    local start=$SECONDS
    (
        cmake -S "$cursrc" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_INSTALL_PREFIX="$prefix" "${CURL_CONFIGURE[@]}"
        nice -n 19 cmake --build "$work" --parallel "$jobs"
        cmake --install "$work"
    ) >"$cache/logs/curl.log" 2>&1 || {
        tail -40 "$cache/logs/curl.log" >&2
        fail "the libcurl build failed; see $cache/logs/curl.log"
    }
    log "libcurl built in $((SECONDS - start)) s"
    rm -rf "$work"
}

# A cached build is keyed by its source version and everything that shapes it: a change to the
# options or the toolchain file builds it anew beside the old one.
key() { printf '%s\n' "$@" | cat - "$toolchain" | sha256sum | cut -c1-12; }

toolchain_ready() {
    ensure_deb_src
    local qtsrc cursrc
    qtsrc=$(unpack_source qt6-base)
    cursrc=$(unpack_source curl)
    qt=$cache/qt-$(basename "$qtsrc" | sed 's/^qt6-base-//')-$(key "${QT_CONFIGURE[@]}")
    curl=$cache/curl-$(basename "$cursrc" | sed 's/^curl-//')-$(key "${CURL_CONFIGURE[@]}")
    [ -f "$qt/.built" ] || { build_qt "$qtsrc" "$qt" && touch "$qt/.built"; }
    [ -f "$curl/.built" ] || { build_curl "$cursrc" "$curl" && touch "$curl/.built"; }
    log "Qt for Windows: $qt"
    log "libcurl for Windows: $curl"
}

toolchain_ready
[ "${1:-}" = --toolchain ] && exit 0

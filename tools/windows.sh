#!/usr/bin/env bash
# Builds Zantro for Windows x64 on Debian 12: Qt and libcurl for Windows from Debian's source
# packages (once, into a cache outside the tree), then Zantro, its HTTP module and the tests with
# MinGW-w64, runs the tests under Wine, and makes the portable zip and the installer in
# build-windows/.
#
# Usage: bash tools/windows.sh [--toolchain | --no-tests]
#   --toolchain  only make sure the cached Qt and libcurl for Windows are there
#   --no-tests   build and package without building or running the tests
# The zip and the installer come out byte for byte the same from every build of one commit with
# the same cached Qt and libcurl, wherever, whenever and by whomever it runs (tools/reproducible.sh
# --windows checks it): every time in them is the release's, from debian/changelog
# (SOURCE_DATE_EPOCH, unless set), and every order, name and permission is fixed.
# ZANTRO_WINDOWS_CACHE overrides the cache folder (an empty one gives a cold run).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
. tools/deps.sh

# zantro_deps has made sure that a user other than root may use sudo without a password.
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)

zantro_deps "${ZANTRO_BUILD_PACKAGES[@]}" "${ZANTRO_WINDOWS_PACKAGES[@]}"

jobs=${ZANTRO_WINDOWS_JOBS:-$(nproc)}
cache=${ZANTRO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zantro-windows}
mkdir -p "$cache/src" "$cache/logs"
toolchain=$src/cmake/mingw-w64-x86_64.cmake
mingw=x86_64-w64-mingw32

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
    # The Debian archives apt installs from, however its sources are written: deb822 .sources
    # files, /etc/apt/sources.list (as debootstrap leaves it) or sources.list.d/*.list; each twin
    # names the key its archive's entry names, as apt requires.
    local lines
    lines=$(apt-get indextargets 'Created-By: Packages' 'Origin: Debian' |
        python3 tools/windows/deb_src.py)
    [ -n "$lines" ] || fail "apt installs from no Debian archive here to take the source packages from"
    local list=/etc/apt/sources.list.d/zantro-deb-src.sources
    log "adding deb-src entries for the Debian archives apt installs from, in $list"
    printf '%s\n' "$lines" | "${sudo[@]}" tee "$list" >/dev/null
    "${sudo[@]}" apt-get update -q
    have_source qt6-base && have_source curl || fail "apt-get source still finds no qt6-base/curl"
}

# Unpacks a source package (Debian's patches applied) into the cache once; prints its folder.
# The newest version whose files the archive serves: an update's may be missing from it while the
# release's is there.
unpack_source() {
    local pkg=$1 version dir
    for version in $(apt-cache showsrc "$pkg" | sed -n 's/^Version: //p' | sort -uVr); do
        dir=$cache/src/$pkg-$version
        if [ -f "$dir/.unpacked" ]; then
            echo "$dir"
            return 0
        fi
        rm -rf "$dir"
        if (cd "$cache/src" && apt-get source -q --download-only "$pkg=$version" >&2 &&
            dpkg-source -x "${pkg}_${version#*:}.dsc" "$dir" >&2); then
            touch "$dir/.unpacked"
            echo "$dir"
            return 0
        fi
    done
    fail "the archive serves no version of the source package $pkg"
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
    -no-feature-concurrent -no-feature-vulkan
    # Without Direct2D, Qt 6.4's Gui leaves out the DirectWrite font database that the windows
    # plugin would still link with DirectWrite 3; GDI's, the default, serves the window.
    -no-feature-direct2d -no-feature-directwrite3
    -no-feature-androiddeployqt -no-feature-macdeployqt
    -no-feature-sessionmanager -no-feature-systemtrayicon -no-feature-pdf -no-feature-movie
    -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
    -no-feature-undocommand -no-feature-undostack -no-feature-undogroup -no-feature-undoview
    -no-feature-sharedmemory -no-feature-systemsemaphore
    -no-feature-jalalicalendar -no-feature-islamiccivilcalendar -no-feature-hijricalendar
    -no-feature-graphicsview -no-feature-graphicseffect -no-feature-mdiarea
    -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-colordialog
    -no-feature-filedialog -no-feature-fontdialog -no-feature-fontcombobox -no-feature-wizard
    -no-feature-columnview -no-feature-tablewidget
    -no-feature-treewidget -no-feature-dockwidget -no-feature-toolbox -no-feature-lcdnumber
    -no-feature-dial -no-feature-splashscreen -no-feature-keysequenceedit
    -no-feature-datawidgetmapper -no-feature-errormessage
    -no-feature-progressdialog -no-feature-textbrowser -no-feature-commandlinkbutton
    -no-feature-statusbar -no-feature-filesystemmodel -no-feature-fscompleter)
# Kept although unused: Qt 6.4's compatibility file in QtWidgets includes the tool bar and menu
# bar headers whatever the configuration, and they need QMainWindow; the windowsvista style
# includes the input dialog's header whatever the configuration, and names the table and tree
# views outside any check of their features.

# What makes a library come out the same from every cache, wherever it lies: its sources and build
# folder named by fixed names wherever the compiler writes a path (__FILE__ in Qt's and curl's
# checks), and no link time in the DLLs' headers. same_bytes_flags SOURCES NAME BUILD sets the
# array same_bytes to the CMake settings that say so.
SAME_BYTES=(-ffile-prefix-map -Wl,--no-insert-timestamp)
same_bytes_flags() {
    local map
    map="-ffile-prefix-map=$(realpath -m "$1")=$2 -ffile-prefix-map=$(realpath -m "$3")=build"
    same_bytes=("-DCMAKE_C_FLAGS=$map" "-DCMAKE_CXX_FLAGS=$map")
    local kind
    for kind in SHARED EXE MODULE; do
        same_bytes+=("-DCMAKE_${kind}_LINKER_FLAGS=${SAME_BYTES[1]}")
    done
}

# Qt's own build writes its MIME database gzipped with the time of the build in the gzip header,
# through CMake's archive API; its Perl generator writes it with no time at all.
QT_SAME_BYTES=(-DQT_AVOID_CMAKE_ARCHIVING_API=ON)

# What the zip takes from the Qt build, as the build names it: the libraries, the windows platform
# and the windowsvista style.
QT_SHIPPED=(bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll plugins/platforms/qwindows.dll
    plugins/styles/qwindowsvistastyle.dll)

build_qt() {
    local qtsrc=$1 prefix=$2
    # Kept until the build is installed, so that a run cut short goes on where it stopped. Qt
    # refuses a build folder reached through a symbolic link, as a home folder may be.
    local work=$cache/work/$(basename "$prefix")
    rm -rf "$prefix"
    mkdir -p "$work"
    log "building Qt for Windows into $prefix (log: $cache/logs/qt.log)"
    local start=$SECONDS
    (
        cd -P "$work" && rm -f CMakeCache.txt && same_bytes_flags "$qtsrc" qt6-base "$PWD" &&
            "$qtsrc/configure" -prefix "$prefix" -qt-host-path /usr -xplatform win32-g++ \
                "${QT_CONFIGURE[@]}" -- -G Ninja \
                -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
                "${same_bytes[@]}" "${QT_SAME_BYTES[@]}" &&
            nice -n 19 cmake --build . --parallel "$jobs" &&
            cmake --install . &&
            python3 "$src/tools/windows/qt_attributions.py" \
                /usr/lib/qt6/libexec/qtattributionsscanner "$qtsrc" . "$prefix/attributions.json" \
                "$prefix/third-party-notices.txt" "${QT_SHIPPED[@]}" &&
            times >"$cache/logs/qt.times"
    ) >"$cache/logs/qt.log" 2>&1 || {
        tail -40 "$cache/logs/qt.log" >&2
        fail "the Qt build failed; see $cache/logs/qt.log"
    }
    log "Qt built in $((SECONDS - start)) s (CPU user and system: $(tail -1 "$cache/logs/qt.times"))"
    rm -rf "$work"
}

# zlib for Windows, linked into libcurl so that it can undo gzip and deflate as browsers do; static,
# so that it adds no DLL of its own.
build_zlib() {
    local zsrc=$1 prefix=$2
    local work=$cache/work/$(basename "$prefix")
    rm -rf "$prefix" "$work"
    log "building zlib for Windows into $prefix (log: $cache/logs/zlib.log)"
    (
        same_bytes_flags "$zsrc" zlib "$work" &&
            cmake -S "$zsrc" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
            "${same_bytes[@]}" &&
            nice -n 19 cmake --build "$work" --parallel "$jobs" --target zlibstatic &&
            mkdir -p "$prefix/lib" "$prefix/include" &&
            cp "$work/libzlibstatic.a" "$prefix/lib/libz.a" &&
            cp "$zsrc/zlib.h" "$work/zconf.h" "$prefix/include/"
    ) >"$cache/logs/zlib.log" 2>&1 || {
        tail -40 "$cache/logs/zlib.log" >&2
        fail "the zlib build failed; see $cache/logs/zlib.log"
    }
    rm -rf "$work"
}

# libcurl for Windows with Schannel, Windows' own TLS and certificate store: no OpenSSL to ship,
# and no CA bundle path from this machine baked in.
CURL_CONFIGURE=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF
    -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF
    -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=ON -DCURL_BROTLI=OFF
    -DCURL_ZSTD=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=OFF -DENABLE_MANUAL=OFF
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)

build_curl() {
    local cursrc=$1 prefix=$2 zlib=$3
    local work=$cache/work/$(basename "$prefix")
    rm -rf "$prefix"
    log "building libcurl for Windows into $prefix (log: $cache/logs/curl.log)"
    local start=$SECONDS
    (
        same_bytes_flags "$cursrc" curl "$work" &&
            cmake -S "$cursrc" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_INSTALL_PREFIX="$prefix" "${CURL_CONFIGURE[@]}" \
            -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a" \
            "${same_bytes[@]}" &&
            nice -n 19 cmake --build "$work" --parallel "$jobs" &&
            cmake --install "$work" &&
            times >"$cache/logs/curl.times"
    ) >"$cache/logs/curl.log" 2>&1 || {
        tail -40 "$cache/logs/curl.log" >&2
        fail "the libcurl build failed; see $cache/logs/curl.log"
    }
    log "libcurl built in $((SECONDS - start)) s (CPU user and system: $(tail -1 "$cache/logs/curl.times"))"
    rm -rf "$work"
}

# The HTML5 parser the HTTP module reads pages with, for Windows. Debian 12's own gumbo-parser
# source files are missing from the archive this was built against (their .dsc is there, both
# tarballs answer 404), so it is Debian 13's source package that is used: its upstream tarball,
# taken from the same archive and checked against the SHA-256 that Debian 13's signed Sources
# index gives, read through an apt state of its own that leaves this machine's sources alone.
GUMBO_SUITE=trixie
gumbo_source() {
    local state=$cache/apt-$GUMBO_SUITE uri
    uri=$(apt-get indextargets --format '$(REPO_URI)' 'Created-By: Packages' |
        grep -v -- '-security/$' | head -1)
    [ -n "$uri" ] || fail "no Debian archive in this machine's apt sources"
    local apt=(-o Dir::Etc::sourcelist="$state/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache")
    if [ ! -f "$state/.updated" ]; then
        mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
        echo "deb-src $uri $GUMBO_SUITE main" >"$state/sources.list"
        apt-get "${apt[@]}" update -q >&2 || fail "cannot read Debian $GUMBO_SUITE's source index"
        touch "$state/.updated"
    fi
    local record version dir tarball sha
    version=$(apt-cache "${apt[@]}" showsrc gumbo-parser | sed -n "s/^Version: //p" | sort -V | tail -1)
    record=$(apt-cache "${apt[@]}" showsrc gumbo-parser | awk -v RS= -v v="$version" \
        'index($0, "\nVersion: " v "\n")')
    dir=$(sed -n 's/^Directory: //p' <<<"$record")
    read -r sha _ tarball < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' <<<"$record" |
        grep -E '\.orig\.tar\.(gz|xz)$')
    [ -n "$dir" ] && [ -n "$tarball" ] || fail "no gumbo-parser source in Debian $GUMBO_SUITE"
    local unpacked=$cache/src/gumbo-parser-${version%-*}
    if [ ! -f "$unpacked/.unpacked" ]; then
        rm -rf "$unpacked"
        /usr/lib/apt/apt-helper download-file "$uri$dir/$tarball" "$cache/src/$tarball" \
            "SHA256:$sha" >&2 || fail "cannot download $tarball from $uri$dir"
        mkdir -p "$unpacked"
        tar -xf "$cache/src/$tarball" -C "$unpacked" --strip-components=1
        touch "$unpacked/.unpacked"
    fi
    echo "$unpacked"
}

# Built as upstream's own build makes it (the sources its Makefile.am lists, its DLL name from
# its library version 3:0:0), without autotools, which cross-building needs nothing of.
GUMBO_CFLAGS=(-O2 -std=c99 -Wall)
GUMBO_SOURCES=(attribute char_ref error parser string_buffer string_piece tag tokenizer utf8 util
    vector)
build_gumbo() {
    local gsrc=$1 prefix=$2 work
    work=$cache/work/$(basename "$prefix")
    rm -rf "$prefix" "$work"
    mkdir -p "$work" "$prefix/bin" "$prefix/lib" "$prefix/include"
    log "building gumbo for Windows into $prefix (log: $cache/logs/gumbo.log)"
    (
        cd "$work" &&
            for c in "${GUMBO_SOURCES[@]}"; do
                $mingw-gcc-posix "${GUMBO_CFLAGS[@]}" -ffile-prefix-map="$gsrc"=gumbo \
                    -c "$gsrc/src/$c.c" -o "$c.o" || exit 1
            done &&
            # Named without a folder: the linker picks a DLL's base address from its output
            # name, so a path there would make every cache's DLL another.
            $mingw-gcc-posix -shared -o libgumbo-3.dll "${GUMBO_SOURCES[@]/%/.o}" \
                -Wl,--out-implib,libgumbo.dll.a "${SAME_BYTES[1]}" &&
            cp libgumbo-3.dll "$prefix/bin/" && cp libgumbo.dll.a "$prefix/lib/" &&
            cp "$gsrc/src/gumbo.h" "$gsrc/src/tag_enum.h" "$prefix/include/"
    ) >"$cache/logs/gumbo.log" 2>&1 || {
        tail -40 "$cache/logs/gumbo.log" >&2
        fail "the gumbo build failed; see $cache/logs/gumbo.log"
    }
    rm -rf "$work"
}

# A cached build is keyed by its source version and everything that shapes it: a change to the
# options or the toolchain file builds it anew beside the old one.
key() { printf '%s\n' "$@" | cat - "$toolchain" | sha256sum | cut -c1-12; }

toolchain_ready() {
    ensure_deb_src
    qtsrc=$(unpack_source qt6-base)
    cursrc=$(unpack_source curl)
    zlibsrc=$(unpack_source zlib)
    local shaped
    # Qt's folder holds the notices of what it carries too, which the scanner writes.
    shaped=$(key "${QT_CONFIGURE[@]}" "${SAME_BYTES[@]}" "${QT_SAME_BYTES[@]}" "${QT_SHIPPED[@]}" \
        "$(sha256sum <tools/windows/qt_attributions.py)")
    qt=$cache/qt-$(basename "$qtsrc" | sed 's/^qt6-base-//')-$shaped
    zlib=$cache/zlib-$(basename "$zlibsrc" | sed 's/^zlib-//')-$(key static "${SAME_BYTES[@]}")
    shaped=$(key "${CURL_CONFIGURE[@]}" "$zlib" "${SAME_BYTES[@]}")
    curl=$cache/curl-$(basename "$cursrc" | sed 's/^curl-//')-$shaped
    [ -f "$qt/.built" ] || { build_qt "$qtsrc" "$qt" && touch "$qt/.built"; }
    [ -f "$zlib/.built" ] || { build_zlib "$zlibsrc" "$zlib" && touch "$zlib/.built"; }
    [ -f "$curl/.built" ] || { build_curl "$cursrc" "$curl" "$zlib" && touch "$curl/.built"; }
    gumbosrc=$(gumbo_source)
    shaped=$(key "${GUMBO_CFLAGS[@]}" "${SAME_BYTES[@]}")
    gumbo=$cache/gumbo-$(basename "$gumbosrc" | sed 's/^gumbo-parser-//')-$shaped
    [ -f "$gumbo/.built" ] || { build_gumbo "$gumbosrc" "$gumbo" && touch "$gumbo/.built"; }
    log "Qt for Windows: $qt"
    log "libcurl for Windows: $curl"
    log "gumbo for Windows: $gumbo"
}

toolchain_ready
[ "${1:-}" = --toolchain ] && exit 0
tests=ON
[ "${1:-}" = --no-tests ] && tests=OFF

# The release's time, as dpkg takes it from the changelog's top entry.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)" +%s)
    export SOURCE_DATE_EPOCH
fi

version=$(sed -n 's/^project(zantro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$src/build-windows
build=$out/build
name=zantro-$version-windows-x64
stage=$out/$name
zip=$out/$name.zip
setup=$out/zantro-$version-setup.exe
sbom=$out/$name.spdx.json
# The MinGW runtime the program, Qt and the module link.
runtime_dlls=(libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)

log "building Zantro, its HTTP module and the tests for Windows in $build"
# CMake keeps the libraries it found; a build folder kept from before the cache was rebuilt
# elsewhere (another key) would go on with the old ones. The release's time is written into what
# the build generates (the resources' times), which nothing remakes when only that time changes:
# a build folder of another time starts afresh.
prefixes="$qt;$curl;$zlib;$gumbo;$SOURCE_DATE_EPOCH"
if [ "$(cat "$build/zantro-prefixes" 2>/dev/null)" != "$prefixes" ]; then
    rm -rf "$build"
    mkdir -p "$build"
    echo "$prefixes" >"$build/zantro-prefixes"
fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DZANTRO_WERROR=ON -DCMAKE_INSTALL_BINDIR=. \
    -DCMAKE_PREFIX_PATH="$qt;$curl;$zlib;$gumbo" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$mingw;$qt;$curl;$zlib;$gumbo" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$src=." -DBUILD_TESTING=$tests \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    -DCMAKE_MODULE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    ${ZANTRO_CMAKE_ARGS:-}
cmake --build "$build" --parallel "$jobs"

if [ "$tests" = ON ]; then
    log "running the tests under Wine"
    ctest --test-dir "$build" --output-on-failure --timeout 300 -j2
fi

# The portable folder: the program and its module, the Qt libraries and plugins it loads (the
# windows platform and the windowsvista style), libcurl and the MinGW runtime; the licences of
# what it bundles beside them.
log "making the portable folder $stage"
rm -rf "$stage" "$zip" "$setup" "$sbom" "$out"/SHA256SUMS*
cmake --install "$build" --prefix "$stage" --strip >/dev/null
for dll in "${QT_SHIPPED[@]}"; do
    to=${dll#bin/}
    to=$stage/${to#plugins/}
    mkdir -p "$(dirname "$to")"
    cp "$qt/$dll" "$to"
done
cp "$curl"/bin/libcurl*.dll "$gumbo"/bin/libgumbo-*.dll "$stage/"
mkdir -p "$stage/licenses"
for dll in "${runtime_dlls[@]}"; do
    cp "$(readlink -f "$($mingw-g++-posix -print-file-name="$dll")")" "$stage/"
done
find "$stage" -name '*.dll' ! -name 'zantro_http.dll' -exec $mingw-strip --strip-unneeded {} +
# Our own program and module carry the maintainer's signature, when a certificate is named; the
# installer and its uninstaller are signed as NSIS makes them.
signing=false
if [ -n "${ZANTRO_SIGN_PKCS12:-}" ]; then
    signing=true
    log "signing zantro.exe and zantro_http.dll with $ZANTRO_SIGN_PKCS12"
    bash tools/windows/sign.sh "$stage/zantro.exe"
    bash tools/windows/sign.sh "$stage/zantro_http.dll"
fi
cp LICENSE "$stage/licenses/zantro.txt"
cp "$qtsrc/LICENSES/LGPL-3.0-only.txt" "$stage/licenses/qt-lgpl-3.0.txt"
cp "$qtsrc/LICENSES/GPL-3.0-only.txt" "$stage/licenses/gpl-3.0.txt"
cp "$qt/third-party-notices.txt" "$stage/licenses/qt-third-party.txt"
cp "$cursrc/COPYING" "$stage/licenses/curl.txt"
cp "$zlibsrc/debian/copyright" "$stage/licenses/zlib.txt"
cp "$gumbosrc/doc/COPYING" "$stage/licenses/gumbo.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64.txt"

# Every DLL in the folder is one that something in it imports, or a plugin Qt loads; every DLL
# they import is in the folder or is part of Windows.
python3 tools/windows/dll_check.py "$stage" "$mingw-objdump"

# Every file and folder with the release's time and the same permissions, whatever the umask; the
# zip lists them in one order, in UTC (it keeps local times), without owners or other extras.
find "$stage" -type d -exec chmod 0755 {} + -o -type f -exec chmod 0644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
(cd "$out" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -9 -X -@ "$zip")

# The bill of materials: each bundled part with its version (Debian's, where it came from Debian),
# its licence and the SHA-256 of each of its files in the zip; then the bill held against the zip.
debs=()
for dll in "${runtime_dlls[@]}"; do
    deb=$(dpkg -S "$(readlink -f "$($mingw-g++-posix -print-file-name="$dll")")" | cut -d: -f1)
    debs+=(--deb "$dll=$(dpkg-query -W \
        -f '${Package}=${Version}=${source:Package}=${source:Version}' "$deb")")
done
python3 tools/windows/sbom.py "$zip" "$sbom" --version "$version" --source qt="$qtsrc" \
    --source curl="$cursrc" --source zlib="$zlibsrc" --source gumbo="$gumbosrc" "${debs[@]}" \
    --qt-attributions "$qt/attributions.json"
python3 tools/windows/check_sbom.py "$zip" "$sbom"

# The installer installs that folder as it is; the lists of what to put in place and take away
# again come from it.
files=$out/installer-files.nsh
(
    cd "$stage"
    find . -type d | LC_ALL=C sort | while read -r dir; do
        dir=${dir#.}
        dir=${dir#/}
        printf 'SetOutPath "$INSTDIR%s"\n' "${dir:+\\${dir//\//\\}}"
        find "./$dir" -maxdepth 1 -type f | LC_ALL=C sort | while read -r f; do
            printf 'File "%s"\n' "$stage/${f#./}"
        done
    done
) >"$files"
(
    cd "$stage"
    find . -type f | LC_ALL=C sort | while read -r f; do
        f=${f#./}
        printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
    done
    find . -mindepth 1 -type d | LC_ALL=C sort -r | while read -r d; do
        d=${d#./}
        printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
    done
) >"$files.un"
nsis_sign=()
! $signing || nsis_sign=(-DSIGN="bash $src/tools/windows/sign.sh")
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" \
    -DICON="$build/data/zantro.ico" -DFILES="$files" "${nsis_sign[@]}" tools/windows/zantro.nsi

if [ "$tests" = ON ]; then
    log "testing the zip and the installer in fresh Wine prefixes"
    python3 tests/desktop/wine_package_test.py "$zip" "$setup" "$build/wine.sh" tools/gateway_sim.py
fi

log "the whole run took $SECONDS s"
log "portable zip: $zip ($(du -k "$zip" | cut -f1) KiB)"
log "installer: $setup ($(du -k "$setup" | cut -f1) KiB)"
log "bill of materials: $sbom"
# Checksums of what a user downloads, signed when ZANTRO_SIGNING_KEY names the maintainer's key.
bash tools/sums.sh "$out" "$(basename "$zip")" "$(basename "$setup")" "$(basename "$sbom")"

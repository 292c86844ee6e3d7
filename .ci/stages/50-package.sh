#!/usr/bin/env bash
# Packaging: the package command (a Release build under /usr, the .deb, lintian), then that build
# installed into a staging root and its desktop entry and metainfo validated, and the .deb
# inspected, installed with apt, started and removed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build-package
root=$PWD/$build/root
id=test.zantro.Zantro
fail() {
    echo "package: $*" >&2
    exit 1
}

# From a clean folder, so that the build log holds every compile and link line.
rm -rf "$build"
ZANTRO_CMAKE_ARGS=-DZANTRO_WERROR=ON bash tools/package.sh "$build"
rm -rf "$root"
DESTDIR=$root cmake --install "$build"

module=usr/lib/$(gcc -print-multiarch)/zantro/libzantro_http.so
files=(usr/bin/zantro
       "usr/share/applications/$id.desktop"
       "usr/share/metainfo/$id.metainfo.xml"
       "usr/share/icons/hicolor/scalable/apps/$id.svg"
       "usr/share/icons/hicolor/48x48/apps/$id.png"
       "$module"
       usr/share/doc/zantro/copyright
       usr/share/doc/zantro/changelog.gz
       usr/share/man/man1/zantro.1.gz
       usr/share/man/ru/man1/zantro.1.gz
       usr/share/man/uk/man1/zantro.1.gz
       usr/share/man/en/man1/zantro.1.gz)
for f in "${files[@]}"; do
    [ -f "$root/$f" ] || fail "cmake --install left out /$f"
done
# Both load only system libraries; a search path of their own would let stray files stand in.
for f in usr/bin/zantro "$module"; do
    ! readelf -d "$root/$f" | grep -E 'R(UN)?PATH' || fail "/$f carries a library search path"
done
# Every compile and link line carried Debian's flags (blhc reads a build log that names the
# architecture as dpkg-buildpackage's does, with Ninja's progress taken off each line).
{
    echo "dpkg-buildpackage: info: host architecture $(dpkg --print-architecture)"
    sed 's|^\[[0-9]*/[0-9]*\] ||' "$build/build.log"
} >"$build/blhc.log"
blhc --debian --bindnow "$build/blhc.log" || fail "blhc: the build missed hardening flags"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
# A Ukrainian desktop and software centre list the program in Ukrainian.
for key in Name GenericName Comment Keywords; do
    grep -q "^$key\[uk\]=" "$root/usr/share/applications/$id.desktop" ||
        fail "the desktop entry has no $key[uk]"
done
for element in summary p; do
    grep -q "<$element xml:lang=\"uk\">" "$root/usr/share/metainfo/$id.metainfo.xml" ||
        fail "the metainfo has no Ukrainian $element"
done
# Each manual page is in its language: the Russian and Ukrainian ones name their sections so.
zcat "$root/usr/share/man/ru/man1/zantro.1.gz" | grep -qx '\.SH ОПИСАНИЕ' ||
    fail "/usr/share/man/ru/man1/zantro.1.gz is not the Russian page"
zcat "$root/usr/share/man/uk/man1/zantro.1.gz" | grep -qx '\.SH ОПИС' ||
    fail "/usr/share/man/uk/man1/zantro.1.gz is not the Ukrainian page"
# The tree as a whole: the metainfo's launchable names a desktop entry that is there, and that
# entry's icon is found.
appstreamcli validate-tree --no-net "$root"

deb=$(echo "$build"/zantro_*.deb)
dpkg-deb -I "$deb"
listing=$(dpkg-deb -c "$deb")
echo "$listing"
for f in "${files[@]}"; do
    grep -q " \./$f\$" <<<"$listing" || fail "the .deb lacks /$f"
done
depends=$(dpkg-deb -f "$deb" Depends)
# Each message goes out once, which QtNetwork cannot promise; nothing may bring it back.
! grep -q libqt6network6 <<<"$depends" || fail "Depends names QtNetwork: $depends"
for p in libqt6core6 libqt6gui6 libqt6widgets6 libcurl4 libproxy1v5 libgumbo1 qt6-qpa-plugins \
         libc6 fonts-liberation2; do
    grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "Depends lacks $p: $depends"
done
[ "$(dpkg-deb -f "$deb" Maintainer)" = "The Zantro developers <dev@zantro.test>" ] ||
    fail "wrong Maintainer"
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -qE "(^|, )qt6-translations-l10n( |,|$)" <<<"$recommends" ||
    fail "Recommends lacks Qt's translations: $recommends"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "./$deb"
trap 'apt-get remove -y -q zantro' EXIT
installed=$(dpkg -L zantro | grep -vx '/\.')
[ -x /usr/bin/zantro ] || fail "/usr/bin/zantro is missing after apt-get install"
dpkg -s zantro | grep -qx 'Status: install ok installed' || fail "dpkg -s: $(dpkg -s zantro)"
# The installed program comes up with what its Depends brought: still running after a few
# seconds (timeout's 124), where a missing library or plugin would have ended it at once.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/zantro || status=$?
[ "$status" -eq 124 ] || fail "the installed program exited with $status"
# Its window shows the faces it was drawn with, whatever else this machine has installed.
python3 tests/desktop/designed_faces.py /usr/bin/zantro
# The installed binaries are hardened. Two lines are not asked of them: Debian 12's flags give no
# control-flow protection, and fortifying replaced no call here because every copy the program
# makes is of a size known only at run time (blhc above saw _FORTIFY_SOURCE on every line).
hardening-check --nofortify --nocfprotection /usr/bin/zantro "/$module"

apt-get remove -y -q zantro
trap - EXIT
# Removed cleanly: none of its files or folders is left behind (the folders it shares with other
# packages stay, of course).
while read -r f; do
    [ ! -e "$f" ] || dpkg -S "$f" >/dev/null 2>&1 || fail "$f is left after removal"
done <<<"$installed"
echo "package: $(basename "$deb") built, lintian-clean, installed, started and removed"

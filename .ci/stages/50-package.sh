#!/usr/bin/env bash
# Packaging: the package command (dpkg-buildpackage, lintian on the .changes) without the tests,
# which the test command ran already; then what it made: the build log (hardening flags on every
# compile and link line, no warning), the files and fields of the .deb and of its -dbgsym package,
# the desktop entry and metainfo, and the .deb installed with apt, started and removed. The next
# stages build again and publish what this one built.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS

build=build-package
root=$PWD/$build/root
id=test.zantro.Zantro
fail() {
    echo "package: $*" >&2
    exit 1
}

rm -rf "$build"
DEB_BUILD_OPTIONS=nocheck bash tools/package.sh "$build"
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
log=$build/zantro_${version}_$arch.build
deb=$build/zantro_${version}_$arch.deb
dbgsym=$build/zantro-dbgsym_${version}_$arch.deb

# Every compile and link line carried Debian's flags, and nothing warned: not the compiler, the
# linker, nor dpkg's tools (the test command fails on the compiler's warnings; this build has
# Debian's flags, which warn about other things).
blhc --debian --bindnow "$log" || fail "blhc: the build missed hardening flags"
! grep -n 'warning: ' "$log" || fail "the package build warned (above)"

rm -rf "$root"
dpkg-deb -x "$deb" "$root"
module=usr/lib/$(dpkg-architecture -q DEB_HOST_MULTIARCH)/zantro/libzantro_http.so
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
    [ -f "$root/$f" ] || fail "the .deb lacks /$f"
done
# Folders and files as Debian ships them, whatever the builder's umask was.
modes=$(dpkg-deb -c "$deb" | awk '{print $1}' | sort | uniq -c)
echo "$modes"
! grep -vE ' (drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx)$' <<<"$modes" ||
    fail "the .deb holds entries with other permissions than 0755 and 0644"
# Both load only system libraries; a search path of their own would let stray files stand in.
for f in usr/bin/zantro "$module"; do
    ! readelf -d "$root/$f" | grep -E 'R(UN)?PATH' || fail "/$f carries a library search path"
done
# The debug symbols are those of exactly these two binaries: gdb finds them by build id.
ids=$(for f in usr/bin/zantro "$module"; do
          readelf -n "$root/$f" | sed -n 's/^ *Build ID: //p'
      done | sort | xargs)
[ "$(dpkg-deb -f "$dbgsym" Build-Ids | xargs -n1 | sort | xargs)" = "$ids" ] ||
    fail "the -dbgsym package is for build ids $(dpkg-deb -f "$dbgsym" Build-Ids), not $ids"
debug_files=$(dpkg-deb -c "$dbgsym")
for i in $ids; do
    grep -q " \./usr/lib/debug/\.build-id/${i:0:2}/${i:2}\.debug$" <<<"$debug_files" ||
        fail "the -dbgsym package has no symbols for build id $i"
done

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

dpkg-deb -I "$deb"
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
echo "package: $(basename "$deb") built, lintian-clean, installed, started and removed;" \
     "stage took $((SECONDS - start)) s"

#!/usr/bin/env bash
# The signed apt repository, as a user meets it: the repository command publishes the packaging
# stage's build, signed with a key made for this run, and in a fresh Debian 12 (mmdebstrap, made
# once) the repository is added as the README says. apt refuses a copy whose Packages was altered
# after signing and a copy signed by another key, installing nothing from either; then it installs
# the program from the real one, which starts, and upgrades it to a second, higher release.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
fail() {
    echo "repository test: $*" >&2
    exit 1
}

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
changes=build-package/zantro_${version}_$arch.changes
[ -f "$changes" ] || fail "no $changes: the packaging stage builds it"

work=$(mktemp -d /tmp/zantro-repository.XXXXXX)
root=$work/debian12
srv=/srv/zantro

# Two throwaway keys: the repository's, and another one that users never trusted.
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
trap 'gpgconf --kill all; rm -rf "$work"' EXIT
newkey() {
    gpg --batch --quiet --passphrase '' --quick-gen-key "$1" ed25519 sign 1d
    gpg --batch --with-colons --list-keys "$1" | awk -F: '$1 == "fpr" {print $10; exit}'
}
key=$(newkey "Zantro archive (CI) <archive@zantro.test>")
other=$(newkey "Somebody else <other@zantro.test>")

# A fresh Debian 12 from the archive this machine installs from.
mirrors=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Created-By: Packages' 'Origin: Debian' | sort -u |
    awk '{c[$1 " " $2] = c[$1 " " $2] " " $3} END {for (k in c) print "deb " k c[k]}' | sort)
[ -n "$mirrors" ] || fail "apt installs from no Debian archive here"
mapfile -t mirror_lines <<<"$mirrors"
echo "== A fresh Debian 12 (mmdebstrap, about a minute)"
mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists --aptopt='Acquire::Languages "none"' \
    bookworm "$root" "${mirror_lines[@]}"
mount -t proc proc "$root/proc"
# dpkg's log through a terminal needs /dev/pts, which this system has no need of.
echo 'Dpkg::Use-Pty "false";' >"$root/etc/apt/apt.conf.d/90no-pty"
trap 'gpgconf --kill all; umount "$root/proc" && rm -rf "$work"' EXIT
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"
}

# The repository the way the README says to make it, inside the new system's file tree.
ZANTRO_SIGNING_KEY=$key bash tools/repository.sh "$root$srv/good" "$changes"
for f in dists/bookworm/InRelease dists/bookworm/Release dists/bookworm/Release.gpg \
         zantro-archive-keyring.gpg; do
    [ -s "$root$srv/good/$f" ] || fail "the repository command made no $f"
done
[ -n "$(ls "$root$srv/good/pool/main/z/zantro/")" ] || fail "the repository's pool is empty"

# The user's part, from the README: its .sources file (only the address differs: here the folder)
# and the keyring where its Signed-By: line says.
sources=$(sed -n '/^    Types: deb$/,/^    Signed-By: /s/^    //p' README.md)
grep -q '^URIs: ' <<<"$sources" && grep -q '^Signed-By: /' <<<"$sources" ||
    fail "README.md has no .sources file for the repository"
keyring=$(sed -n 's/^Signed-By: //p' <<<"$sources")
mkdir -p "$root$(dirname "$keyring")"
cp "$root$srv/good/zantro-archive-keyring.gpg" "$root$keyring"
use() {
    sed "s|^URIs: .*|URIs: file:$srv/$1|" <<<"$sources" \
        >"$root/etc/apt/sources.list.d/zantro.sources"
}
not_installed() {
    ! in_root dpkg-query -W zantro 2>/dev/null || fail "$1: zantro got installed"
}

# Copies of the repository that an attacker made: one whose Packages says something else than
# what was signed (every compression of it, so apt reads the altered one whichever it takes), and
# one re-signed with the other key.
cp -a "$root$srv/good" "$root$srv/altered"
for p in "$root$srv"/altered/dists/bookworm/main/binary-*/Packages; do
    sed -i 's/^Version: .*/Version: 99/' "$p"
    xz -9 --force --keep "$p"
done
cp -a "$root$srv/good" "$root$srv/foreign"
rm "$root$srv"/foreign/dists/bookworm/{InRelease,Release.gpg}
gpg --batch --local-user "$other" --clearsign -o "$root$srv/foreign/dists/bookworm/InRelease" \
    "$root$srv/foreign/dists/bookworm/Release"
gpg --batch --local-user "$other" --armor --detach-sign \
    -o "$root$srv/foreign/dists/bookworm/Release.gpg" "$root$srv/foreign/dists/bookworm/Release"

refused() {
    local copy=$1 why=$2 out
    use "$copy"
    echo "== apt and the $copy repository"
    ! out=$(in_root apt-get update 2>&1) || fail "apt-get update took the $copy repository: $out"
    echo "$out" | tail -n 4
    grep -qE "$why" <<<"$out" ||
        fail "apt-get update failed on the $copy repository, but not for '$why'"
    ! in_root apt-get install -y -q zantro ||
        fail "apt-get installed zantro from the $copy repository"
    not_installed "the $copy repository"
}
refused altered 'Hash Sum mismatch|unexpected size'
refused foreign 'NO_PUBKEY'

use good
echo "== apt and the repository"
out=$(in_root apt-get update 2>&1) || fail "apt-get update: $out"
! grep -E '^(W|E):' <<<"$out" || fail "apt-get update warned about the repository"
in_root apt-get install -y -q zantro
[ "$(in_root dpkg-query -W -f '${Version}' zantro)" = "$version" ] ||
    fail "apt-get install zantro did not install $version"
starts() {
    local status=0
    in_root env QT_QPA_PLATFORM=offscreen timeout 3 zantro || status=$?
    [ "$status" -eq 124 ] || fail "the program from the repository exited with $status"
}
starts

# The second release: this build again under a higher version, which is all apt goes by.
next=$version+1
mkdir "$work/next"
dpkg-deb -R "build-package/zantro_${version}_$arch.deb" "$work/next/tree"
sed -i "s/^Version: .*/Version: $next/" "$work/next/tree/DEBIAN/control"
nextdeb=$work/next/zantro_${next}_$arch.deb
dpkg-deb --root-owner-group -Zxz -b "$work/next/tree" "$nextdeb" >/dev/null
ZANTRO_SIGNING_KEY=$key bash tools/repository.sh "$root$srv/good" "$nextdeb"
in_root apt-get update -q
in_root apt-get upgrade -y -q
[ "$(in_root dpkg-query -W -f '${Version}' zantro)" = "$next" ] ||
    fail "apt-get upgrade did not take $next"
starts
echo "repository test: refused the altered and the foreign-signed copies; installed $version," \
     "started, upgraded to $next; stage took $((SECONDS - start)) s"

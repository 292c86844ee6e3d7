#!/usr/bin/env bash
# Adds releases to the signed apt repository that users install and upgrade Zantro from, or makes
# it. Usage:
#
#   ZANTRO_SIGNING_KEY=<fingerprint> bash tools/repository.sh repository-dir [file...]
#
# Each file is a .changes (what the package command made: its .deb, -dbgsym package, source
# package and .buildinfo, checked against the sums the .changes lists), a .deb or a .dsc; by
# default the package command's build-package/*.changes. They join what the repository's pool
# already holds, so earlier releases stay. Then apt-ftparchive writes the indices
# (dists/bookworm/main/) and the Release file, and GnuPG signs it with the key whose fingerprint
# ZANTRO_SIGNING_KEY gives, from the keyring in GNUPGHOME (the maintainer's own by default):
# InRelease and Release.gpg. Beside them the key's public part, zantro-archive-keyring.gpg, is
# what users point Signed-By: at.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_REPOSITORY_PACKAGES[@]}" dpkg-dev
fail() {
    echo "repository: $*" >&2
    exit 1
}

[ $# -ge 1 ] ||
    fail "usage: ZANTRO_SIGNING_KEY=<fingerprint> bash tools/repository.sh repository-dir [file...]"
key=${ZANTRO_SIGNING_KEY:-}
# A fingerprint names one key; a shorter id or a name may match another one in the keyring.
[[ $key =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
    fail "ZANTRO_SIGNING_KEY must be the whole fingerprint of the signing key (gpg -K shows it)," \
         "got '$key'"
gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 ||
    fail "GnuPG has no secret key $key${GNUPGHOME:+ in $GNUPGHOME}"
repo=$1
shift
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(build-package/*.changes)

suite=bookworm
component=main
pool=$repo/pool/$component/z/zantro
mkdir -p "$pool"

# Copies a file into the pool. A file of that name already there must be the same: apt's users
# know it by its sums, and a release that changed would have to carry a new version. The
# .buildinfo, which says what the release was built with, is the first build's: a later build of
# the same sources gives the same packages but records its own surroundings.
add() {
    local file=$1 name
    name=$(basename "$file")
    if [ -e "$pool/$name" ] && [[ $name == *.buildinfo ]]; then
        return 0
    elif [ -e "$pool/$name" ]; then
        cmp -s "$file" "$pool/$name" ||
            fail "the pool holds another $name; a changed release needs a new version"
    else
        cp "$file" "$pool/$name.new"
        chmod 0644 "$pool/$name.new"
        mv "$pool/$name.new" "$pool/$name"
    fi
}
# The files a .changes or .dsc lists under Checksums-Sha256, each checked against its sum.
listed() {
    local dir sums
    dir=$(dirname "$1")
    sums=$(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0}
                on && NF == 3 {print $1 "  " $3}' "$1")
    (cd "$dir" && sha256sum --quiet --strict -c >&2) <<<"$sums" ||
        fail "$1 does not match the files beside it"
    awk -v dir="$dir" '{print dir "/" $2}' <<<"$sums"
}
for file in "${files[@]}"; do
    [ -f "$file" ] || fail "no such file: $file"
    case $file in
    *.changes | *.dsc)
        members=$(listed "$file") || exit 1
        [[ $file != *.dsc ]] || add "$file"
        while read -r f; do add "$f"; done <<<"$members"
        ;;
    *.deb) add "$file" ;;
    *) fail "$file is no .changes, .deb or .dsc" ;;
    esac
done

# The indices, written from the pool and into place only when whole.
cd "$repo"
dists=dists/$suite
shopt -s nullglob
debs=(pool/"$component"/*/*/*.deb)
archs=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Architecture; done |
        sed '/^all$/d' | sort -u | xargs)
[ -n "$archs" ] || fail "the pool holds no package for an architecture"
# SHA-256 and SHA-512 sums only: apt trusts no weaker one.
ftparchive=(apt-ftparchive -qq -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false)
rm -rf "$dists.new"
for a in $archs; do
    mkdir -p "$dists.new/$component/binary-$a"
    "${ftparchive[@]}" --arch "$a" packages "pool/$component" \
        >"$dists.new/$component/binary-$a/Packages"
done
mkdir -p "$dists.new/$component/source"
"${ftparchive[@]}" sources "pool/$component" >"$dists.new/$component/source/Sources"
find "$dists.new" -name Packages -o -name Sources | xargs -r xz -9 --keep
release=(-o "APT::FTPArchive::Release::Origin=Zantro"
         -o "APT::FTPArchive::Release::Label=Zantro"
         -o "APT::FTPArchive::Release::Suite=$suite"
         -o "APT::FTPArchive::Release::Codename=$suite"
         -o "APT::FTPArchive::Release::Architectures=$archs"
         -o "APT::FTPArchive::Release::Components=$component"
         -o "APT::FTPArchive::Release::Description=Zantro for Debian 12")
"${ftparchive[@]}" "${release[@]}" release "$dists.new" >"$dists.Release"
mv "$dists.Release" "$dists.new/Release"
sign=(gpg --batch --yes --local-user "$key" --digest-algo SHA512)
"${sign[@]}" --clearsign --output "$dists.new/InRelease" "$dists.new/Release"
"${sign[@]}" --armor --detach-sign --output "$dists.new/Release.gpg" "$dists.new/Release"
gpg --batch --export --export-options export-minimal "$key" >zantro-archive-keyring.gpg.new
mv zantro-archive-keyring.gpg.new zantro-archive-keyring.gpg
rm -rf "$dists.old"
[ ! -d "$dists" ] || mv "$dists" "$dists.old"
mv "$dists.new" "$dists"
rm -rf "$dists.old"
files=(pool/"$component"/*/*/*)
echo "repository: $(realpath .) holds ${#files[@]} files, signed by $key;" \
     "publish the folder, and give users zantro-archive-keyring.gpg"

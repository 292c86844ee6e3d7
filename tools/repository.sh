#!/usr/bin/env bash
# Adds releases to the signed apt repository that users install and upgrade Zantro from, or makes
# it. Usage:
#
#   ZANTRO_SIGNING_KEY=<fingerprint> bash tools/repository.sh repository-dir [file...]
#
# Each file is a .changes (what the package command made: its .deb, -dbgsym package and source
# package, checked against the sums the .changes lists), a .deb or a .dsc; by default the
# package command's build-package/*.changes. They join what the repository's pool already holds,
# so earlier releases stay. Then apt-ftparchive writes the indices (dists/bookworm/main/), the
# Release file, and GnuPG signs it with the key whose fingerprint ZANTRO_SIGNING_KEY gives, from the
# keyring in GNUPGHOME (the maintainer's own by default): InRelease and Release.gpg. Beside them the
# key's public part, zantro-archive-keyring.gpg, is what users point Signed-By: at.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
zantro_deps "${ZANTRO_REPOSITORY_PACKAGES[@]}" dpkg-dev
fail() {
    echo "repository: $*" >&2
    exit 1
}

[ $# -ge 1 ] || fail "usage: ZANTRO_SIGNING_KEY=<fingerprint> bash tools/repository.sh repository-dir [file...]"
key=${ZANTRO_SIGNING_KEY:-}
# A fingerprint names one key; a shorter id or a name may match another one in the keyring.
[[ $key =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
    fail "ZANTRO_SIGNING_KEY must be the signing key's whole fingerprint (gpg -K shows it), got '$key'"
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
# know it by its sums, and a release that changed would have to carry a new version.
add() {
    local file=$1 name
    name=$(basename "$file")
    if [ -e "$pool/$name" ]; then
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
    local dir
    dir=$(dirname "$1")
    awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' "$1" |
        (cd "$dir" && sha256sum --quiet --strict -c >&2) ||
        fail "$1 does not match the files beside it"
    awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $3}' "$1" |
        sed "s|^|$dir/|"
}
for file in "${files[@]}"; do
    [ -f "$file" ] || fail "no such file: $file"
    case $file in
    *.changes)
        while read -r f; do
            case $f in *.buildinfo) ;; *) add "$f" ;; esac
        done < <(listed "$file")
        ;;
    *.dsc)
        add "$file"
        while read -r f; do add "$f"; done < <(listed "$file")
        ;;
    *.deb) add "$file" ;;
    *) fail "$file is no .changes, .deb or .dsc" ;;
    esac
done

# The indices, written from the pool and into place only when whole.
cd "$repo"
dists=dists/$suite
archs=$(for deb in pool/"$component"/*/*/*.deb; do dpkg-deb -f "$deb" Architecture; done |
        grep -vx all | sort -u | xargs)
[ -n "$archs" ] || fail "the pool holds no package for an architecture"
# SHA-256 and SHA-512 sums only: apt trusts no weaker one.
ftparchive=(apt-ftparchive -qq -o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false)
rm -rf "$dists.new"
for a in $archs; do
    mkdir -p "$dists.new/$component/binary-$a"
    "${ftparchive[@]}" --arch "$a" packages "pool/$component" >"$dists.new/$component/binary-$a/Packages"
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
echo "repository: $(realpath .) holds $(ls pool/"$component"/*/* | wc -l) files, signed by $key;" \
     "publish the folder, and give users zantro-archive-keyring.gpg"

#!/usr/bin/env bash
# Writes SHA256SUMS beside a release's files, and signs it when the maintainer's key is given.
# Usage: [ZANTRO_SIGNING_KEY=<fingerprint>] bash tools/sums.sh FOLDER FILE...
#
# Each FILE is a name in FOLDER; SHA256SUMS lists them in one order, as `sha256sum -c SHA256SUMS`
# checks them in that folder. With ZANTRO_SIGNING_KEY (the fingerprint of the key that signs the
# apt repository, from the keyring in GNUPGHOME), SHA256SUMS.asc is its detached, armoured
# signature: `gpg --verify SHA256SUMS.asc SHA256SUMS`. Without it, an older SHA256SUMS.asc there
# is removed, since it would vouch for other sums.
set -euo pipefail
fail() {
    echo "sums: $*" >&2
    exit 1
}
[ $# -ge 2 ] || fail "usage: [ZANTRO_SIGNING_KEY=<fingerprint>] bash tools/sums.sh FOLDER FILE..."
folder=$1
shift
key=${ZANTRO_SIGNING_KEY:-}
if [ -n "$key" ]; then
    . "$(dirname "$0")/deps.sh"
    zantro_deps gnupg
    # A fingerprint names one key; a shorter id or a name may match another one in the keyring.
    [[ $key =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
        fail "ZANTRO_SIGNING_KEY must be the whole fingerprint of the signing key (gpg -K" \
             "shows it), got '$key'"
    gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 ||
        fail "GnuPG has no secret key $key${GNUPGHOME:+ in $GNUPGHOME}"
fi

cd "$folder"
rm -f SHA256SUMS SHA256SUMS.asc SHA256SUMS.new
for f in "$@"; do
    [[ $f != */* ]] || fail "$f: give the names of files in $folder, not paths"
    [ -f "$f" ] || fail "no $f in $folder"
done
printf '%s\n' "$@" | LC_ALL=C sort -u | tr '\n' '\0' | xargs -0 sha256sum -- >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
if [ -n "$key" ]; then
    gpg --batch --yes --local-user "$key" --digest-algo SHA512 --armor --detach-sign \
        --output SHA256SUMS.asc SHA256SUMS
    echo "sums: $(pwd)/SHA256SUMS lists $# files, signed by $key in SHA256SUMS.asc"
else
    echo "sums: $(pwd)/SHA256SUMS lists $# files (unsigned: no ZANTRO_SIGNING_KEY)"
fi

#!/usr/bin/env bash
# Signs one Windows program or DLL in place with Authenticode (Debian's osslsigncode), with the
# maintainer's certificate: ZANTRO_SIGN_PKCS12 names the PKCS#12 file, ZANTRO_SIGN_PASSWORD_FILE
# the file holding its password (never on a command line, where other users see it), and
# ZANTRO_SIGN_TIMESTAMP_URL, if set, an RFC 3161 time-stamping server, so that the signature stays
# valid after the certificate expires. tools/windows.sh runs it on the program and its module,
# and NSIS on the uninstaller and the installer. Usage: sign.sh FILE
set -euo pipefail
file=$1
: "${ZANTRO_SIGN_PKCS12:?names no certificate}" "${ZANTRO_SIGN_PASSWORD_FILE:?names no password file}"
timestamp=()
[ -z "${ZANTRO_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$ZANTRO_SIGN_TIMESTAMP_URL")
rm -f "$file.signed"
osslsigncode sign -pkcs12 "$ZANTRO_SIGN_PKCS12" -readpass "$ZANTRO_SIGN_PASSWORD_FILE" \
    -h sha256 -n Zantro -i https://www.zantro.test/ "${timestamp[@]}" \
    -in "$file" -out "$file.signed" >/dev/null
mv "$file.signed" "$file"

#!/usr/bin/env bash
# Authenticode: the Windows packages made again with a code-signing certificate from a CA, both
# made for this run (no private key is ever kept). osslsigncode accepts all four signatures (the
# program, the module, the uninstaller inside the installer, the installer) against that CA, and
# refuses each file with one byte changed; without their signatures the program and module are
# the unsigned, reproducible ones; the signed installer installs silently under Wine, its program
# sends a message and its uninstaller takes it away silently (the Windows stage tested the
# packages in full). Last, the clone's packages are made unsigned again, as the other stages left
# them.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
. tools/deps.sh
zantro_deps openssl # the CA and the certificate made for the run
version=$(sed -n 's/^project(zantro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-windows/zantro-$version-windows-x64.zip
setup=build-windows/zantro-$version-setup.exe
work=$(mktemp -d /tmp/zantro-signing.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/unsigned" "$work/signed"
cp "$zip" "$setup" "$work/unsigned/"

# A CA, and a code-signing certificate it issued, valid for a day.
(
    cd "$work"
    umask 077
    openssl rand -hex 16 >password
    openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.crt -days 1 \
        -subj "/CN=Zantro throwaway test CA" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:3072 -nodes -keyout signer.key -out signer.csr \
        -subj "/CN=Zantro throwaway test signer" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=codeSigning" >signer.ext
    openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 1 \
        -extfile signer.ext -out signer.crt 2>/dev/null
    openssl pkcs12 -export -inkey signer.key -in signer.crt -certfile ca.crt \
        -passout file:password -out signer.p12
    rm ca.key signer.key signer.csr
)

ZANTRO_SIGN_PKCS12=$work/signer.p12 ZANTRO_SIGN_PASSWORD_FILE=$work/password \
    bash tools/windows.sh --no-tests
cp "$zip" "$setup" "$work/signed/"
python3 tests/desktop/signed_packages_test.py "$work/unsigned" "$work/signed" "$work/ca.crt" \
    build-windows/build/wine.sh tools/gateway_sim.py

bash tools/windows.sh --no-tests >/dev/null
cmp "$zip" "$work/unsigned/$(basename "$zip")" && cmp "$setup" "$work/unsigned/$(basename "$setup")"
echo "windows-signed: stage took $((SECONDS - start)) s"

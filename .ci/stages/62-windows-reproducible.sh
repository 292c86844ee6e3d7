#!/usr/bin/env bash
# The same bytes from every Windows build: the Windows stage's zip and installer are the first
# build; a second one, without the tests, in another folder, as another user, 398 days later, in
# another zone, locale and umask and with another number of jobs, must give the same bytes. It
# takes Qt and libcurl from the same cache.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
bash tools/reproducible.sh --windows build-windows
echo "windows-reproducible: stage took $((SECONDS - start)) s"

#!/usr/bin/env bash
# Windows: the one command that builds Qt and libcurl for Windows from Debian's sources (once, into
# a cache outside the clone, so a cold machine builds them here), cross-builds Zantro, its HTTP
# module and the tests, runs the tests under Wine, and makes and tests the zip and the installer.
# Wine and the rest come with that command, after the Linux stages: Wine's package brings fonts
# that would change the faces the Linux window tests see.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
bash tools/windows.sh
echo "windows: stage took $((SECONDS - start)) s"

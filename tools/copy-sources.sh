#!/usr/bin/env bash
# Copies the sources alone into a new folder: what git tracks or would track, so that the build
# folders it ignores stay out (without git: everything but them and .git). Permissions and times
# are copied as they are. Usage: bash tools/copy-sources.sh destination
set -euo pipefail
dest=$(realpath -m "$1")
cd "$(dirname "$0")/.."
mkdir "$dest"
if command -v git >/dev/null && git rev-parse --show-toplevel >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ ! -e "$f" ] && [ ! -L "$f" ] || printf '%s\0' "$f"; done |
        tar --null --verbatim-files-from -T - -cf - | tar -xf - -C "$dest"
else
    find . -mindepth 1 -maxdepth 1 ! -name .git ! \( -type d -name 'build*' \) \
        -exec cp -a -t "$dest" {} +
fi

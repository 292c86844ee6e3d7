#!/usr/bin/env bash
# Every C++ source and header of ours is as the repository's .clang-format lays it out.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "formatting: clean"

#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over our own sources in src/, tests/ and bench/
# that BUILD compiles, each file with the flags of its compile command; with EXCEPT_BUILD, only
# those that build does not compile. Further arguments go to clang-tidy. Any finding fails.
# Usage: .ci/analyse.sh BUILD [EXCEPT_BUILD [CLANG_TIDY_ARG...]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
except=${2:-}
shift $(($# < 2 ? $# : 2))

python3 .ci/analysis_sources.py "$PWD" "$build" ${except:+"$except"}
count=$(wc -l <"$build/sources.txt")
[ "$count" -gt 0 ] || { echo "static analysis: no sources found in $build" >&2; exit 1; }

echo "-- clang-tidy on $count files"
if ! xargs -P2 -n1 clang-tidy -p "$build" --quiet "$@" <"$build/sources.txt"; then
    echo "static analysis: clang-tidy found the problems above" >&2
    exit 1
fi

echo "-- cppcheck on $count files"
cppcheck --project="$build/cppcheck/compile_commands.json" --library=qt \
    --enable=warning,performance,portability --inline-suppr --error-exitcode=1 --quiet -j2 \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]'
echo "static analysis: clean"

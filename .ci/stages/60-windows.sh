#!/usr/bin/env bash
# Windows: the one command that builds Qt and libcurl for Windows from Debian's sources (once, into
# a cache outside the clone, so a cold machine builds them here), cross-builds Zantro, its HTTP
# module and the tests, runs the tests under Wine, and makes and tests the zip and the installer.
# Wine and the rest come with that command, after the Linux stages: Wine's package brings fonts
# that would change the faces the Linux window tests see. Then the static analysers read the
# files only the Windows build compiles, as clang for MinGW sees them.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
bash tools/windows.sh
echo "windows: the build, its tests and its packages took $((SECONDS - start)) s"

# clang finds MinGW's C headers for its target, but not the C++ headers of Debian's POSIX-threads
# compiler, which the build used: they are handed over as that compiler lists them.
tidy_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
while read -r dir; do
    tidy_args+=("--extra-arg=-isystem$dir")
done < <(x86_64-w64-mingw32-g++-posix -xc++ -E -v - </dev/null 2>&1 |
         sed -n '/search starts here/,/End of search/p' | grep '/include/c++' | sed 's/^ *//')
except=build-analysis
[ -f "$except/compile_commands.json" ] || except=
bash .ci/analyse.sh build-windows/build "$except" "${tidy_args[@]}"
echo "windows: stage took $((SECONDS - start)) s"

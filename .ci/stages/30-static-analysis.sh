#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over our own sources in src/, tests/ and
# bench/, each file with the flags of its compile command. Any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=build-analysis

# The bench is analysed with the rest; its X tool's headers come with the CI packages.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_GLOBAL_AUTOGEN_TARGET=ON \
    -DZANTRO_BENCH=ON -DZANTRO_WERROR=ON
# Only what moc and uic generate is needed (configuring wrote Settings.h); nothing is compiled.
cmake --build "$build" --target autogen -j2

# Our translation units, and for cppcheck a copy of their compile commands without the include
# folders inside the build: cppcheck reads moc's output (the .moc a test includes) as a syntax
# error and then skips the whole test file.
python3 - "$root" "$build" <<'EOF'
import json, os, shlex, sys
root, build = sys.argv[1], os.path.join(sys.argv[1], sys.argv[2])
ours, for_cppcheck = [], []
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if os.path.relpath(path, root).split(os.sep)[0] not in ("src", "tests", "bench"):
        continue
    ours.append(path)
    args = entry.get("arguments") or shlex.split(entry["command"])
    inside_build = lambda a: a.startswith("-I") and os.path.realpath(
        os.path.join(entry["directory"], a[2:])).startswith(build + os.sep)
    # cppcheck 2.10 misreads a string define holding a "-" (as a clone's path may) where it is
    # joined to another literal, and reports a syntax error; the value means nothing to it.
    plain = lambda a: a.split("=", 1)[0] + '="path"' if a.startswith("-D") and '="' in a else a
    for_cppcheck.append(dict(directory=entry["directory"], file=path,
                             arguments=[plain(a) for a in args if not inside_build(a)]))
os.makedirs(os.path.join(build, "cppcheck"), exist_ok=True)
json.dump(for_cppcheck, open(os.path.join(build, "cppcheck", "compile_commands.json"), "w"))
open(os.path.join(build, "sources.txt"), "w").write("\n".join(sorted(ours)) + "\n")
EOF
count=$(wc -l <"$build/sources.txt")
[ "$count" -gt 0 ] || { echo "static analysis: no sources found" >&2; exit 1; }

echo "-- clang-tidy on $count files"
if ! xargs -P2 -n1 clang-tidy -p "$build" --quiet <"$build/sources.txt"; then
    echo "static analysis: clang-tidy found the problems above" >&2
    exit 1
fi

echo "-- cppcheck on $count files"
cppcheck --project="$build/cppcheck/compile_commands.json" --library=qt \
    --enable=warning,performance,portability --inline-suppr --error-exitcode=1 --quiet -j2 \
    --template='{file}:{line}:{column}: {severity}: {message} [{id}]'
echo "static analysis: clean"

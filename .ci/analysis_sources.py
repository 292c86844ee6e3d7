#!/usr/bin/env python3
"""Our translation units in a build's compile commands, for the static analysers.

Usage: analysis_sources.py ROOT BUILD [EXCEPT_BUILD]

Writes BUILD/sources.txt (our files in src/, tests/ and bench/, one per line) and
BUILD/cppcheck/compile_commands.json (their compile commands as cppcheck can read them). With
EXCEPT_BUILD, files that build also compiles are left out, so that a second platform's build adds
only what is its own.
"""

import json
import os
import shlex
import sys


def ours(root, build):
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if os.path.relpath(path, root).split(os.sep)[0] in ("src", "tests", "bench"):
            yield path, entry


def for_cppcheck(build, entry):
    args = entry.get("arguments") or shlex.split(entry["command"])

    # cppcheck reads moc's output (the .moc a test includes) as a syntax error and then skips the
    # whole test file, so the include folders inside the build are left out.
    def inside_build(arg):
        return arg.startswith("-I") and os.path.realpath(
            os.path.join(entry["directory"], arg[2:])).startswith(build + os.sep)

    # cppcheck 2.10 misreads a string define holding a "-" (as a clone's path may) where it is
    # joined to another literal, and reports a syntax error; the value means nothing to it.
    def plain(arg):
        return arg.split("=", 1)[0] + '="path"' if arg.startswith("-D") and '="' in arg else arg

    return [plain(a) for a in args if not inside_build(a)]


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.realpath(sys.argv[1])
    build = os.path.realpath(sys.argv[2])
    shared = set()
    if len(sys.argv) == 4:
        shared = {path for path, _ in ours(root, os.path.realpath(sys.argv[3]))}
    sources, commands = [], []
    for path, entry in ours(root, build):
        if path in shared:
            continue
        sources.append(path)
        commands.append(dict(directory=entry["directory"], file=path,
                             arguments=for_cppcheck(build, entry)))
    os.makedirs(os.path.join(build, "cppcheck"), exist_ok=True)
    with open(os.path.join(build, "cppcheck", "compile_commands.json"), "w") as out:
        json.dump(commands, out)
    with open(os.path.join(build, "sources.txt"), "w") as out:
        out.write("".join(path + "\n" for path in sorted(set(sources))))
    return 0


if __name__ == "__main__":
    sys.exit(main())

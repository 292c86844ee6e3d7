#!/usr/bin/env python3
"""Holds the includes between the program's folders to one direction.

Usage: check_includes.py SRC           check the tree under SRC
       check_includes.py --self-test SRC
                                      plant wrong includes in copies of SRC and make sure each
                                      one is caught

Each folder under SRC is one part of the program; the files directly in SRC are the program's
entry. An include of ours (in quotes) may go down the chain window -> browser -> submission, from
the entry to any of those three, and from the browser to the HTTP module's interface, HttpFetch.h,
alone. The HTTP module and the logic include nothing of the other parts. Anything else fails, with
the file, the line and the rule.
"""

import os
import re
import shutil
import sys
import tempfile

# For each part, the parts it may include from; None: every file of that part.
ALLOWED = {
    "": {"window": None, "browser": None, "submission": None},
    "window": {"browser": None, "submission": None},
    "browser": {"submission": None, "http": {"HttpFetch.h"}},
    "submission": {},
    "http": {},
}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|ui)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def part_of(src, path):
    rel = os.path.relpath(path, src).split(os.sep)
    return "" if len(rel) == 1 else rel[0]


def sources(src):
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if SOURCE.search(name):
                yield os.path.join(folder, name)


def violations(src):
    found = []
    by_name = {}
    for path in sources(src):
        by_name.setdefault(os.path.basename(path), []).append(path)
    for path in sources(src):
        part = part_of(src, path)
        if part not in ALLOWED:
            found.append(f"{path}: in a folder no rule names ({part}/)")
            continue
        text = open(path, encoding="utf-8", errors="replace").read()
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
            targets = [beside] if os.path.isfile(beside) else by_name.get(os.path.basename(name), [])
            # Generated headers (the build stamp, the settings, uic's and moc's output) have no
            # file in the tree and belong to the part that includes them.
            for target in targets:
                other = part_of(src, target)
                if other == part:
                    continue
                rule = ALLOWED[part].get(other, {})
                if rule is None or os.path.basename(target) in rule:
                    continue
                found.append(f"{path}:{line}: {part or 'the entry'} includes {name} from "
                             f"{other or 'the entry'}/, against the one-way rule")
    return found


def self_test(src):
    plants = [
        ("submission/Hops.cpp", "Unit1.h"),          # the logic reaching up to the window
        ("submission/Submission.h", "HiddenBrowser.h"),  # the logic reaching up to the browser
        ("browser/HiddenBrowser.cpp", "Unit1.h"),     # the browser reaching up to the window
        ("browser/HiddenBrowser.cpp", "CookieCap.h"),  # past the module's interface
        ("window/Unit1.cpp", "HttpFetch.h"),          # the window around the browser
        ("http/CurlFetch.cpp", "Hops.h"),             # the module into the logic
        ("submission/Hops.cpp", "../window/Unit1.h"),  # the same, by a relative path
    ]
    failures = 0
    for where, name in plants:
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "src")
            shutil.copytree(src, copy)
            with open(os.path.join(copy, where), "a", encoding="utf-8") as f:
                f.write(f'\n#include "{name}"\n')
            if not violations(copy):
                print(f"check_includes: a planted include of {name} in {where} was not caught")
                failures += 1
    if violations(src):
        print("check_includes: the tree itself fails, so the plants prove nothing")
        failures += 1
    print(f"{len(plants) - failures} passed, {failures} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 2:
        sys.exit(__doc__)
    found = violations(argv[1])
    for line in found:
        print(line)
    print(f"check_includes: {len(found)} include(s) against the one-way rule" if found else
          "check_includes: every include goes one way")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

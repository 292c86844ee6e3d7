#!/usr/bin/env python3
"""Checks the portable folder's DLLs against what its programs import.

Every DLL in the folder must be imported by something that is loaded (the program, the HTTP
module it loads on the first send, the Qt plugins Qt loads from their folders, and what those
import in turn), and every DLL they import must be in the folder or be part of Windows (one
that Wine provides).

Usage: dll_check.py FOLDER OBJDUMP
"""

import fnmatch
import glob
import os
import subprocess
import sys

WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
# Loaded at run time by name or folder rather than imported.
LOADED = ["zantro.exe", "zantro_http.dll", "platforms/*.dll", "styles/*.dll"]
# Names Windows 10 and 11 resolve to their own DLLs through their API set schema, whether or not
# Wine has a file of that name.
API_SETS = ("api-ms-win-", "ext-ms-win-")


def imports(objdump, path):
    dump = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True)
    return [line.split(":", 1)[1].strip() for line in dump.stdout.splitlines()
            if line.strip().startswith("DLL Name:")]


def main():
    folder, objdump = sys.argv[1:3]
    present = {}
    for path in glob.glob(os.path.join(folder, "**", "*.*"), recursive=True):
        if path.lower().endswith((".dll", ".exe")):
            present[os.path.relpath(path, folder).replace(os.sep, "/")] = path
    beside = {name.lower(): name for name in present if "/" not in name}
    windows = {os.path.basename(p).lower() for p in glob.glob(os.path.join(WINE_DLLS, "*.dll"))}

    problems = []
    todo = [name for pattern in LOADED for name in present if fnmatch.fnmatch(name, pattern)]
    reached = set()
    while todo:
        name = todo.pop()
        if name in reached:
            continue
        reached.add(name)
        for dll in imports(objdump, present[name]):
            if dll.lower() in beside:
                todo.append(beside[dll.lower()])
            elif dll.lower() not in windows and not dll.lower().startswith(API_SETS):
                problems.append(f"{name} imports {dll}, which is neither in the folder nor "
                                "part of Windows")
    for name in sorted(set(present) - reached):
        problems.append(f"{name} is in the folder, but nothing loads it")
    if problems:
        print("dll_check: " + "\n  ".join(problems), file=sys.stderr)
        return 1
    print("dll_check: every DLL in the folder is loaded, and everything loaded is there: " +
          ", ".join(sorted(present)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

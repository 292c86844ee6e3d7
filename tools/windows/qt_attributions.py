#!/usr/bin/env python3
"""Finds the third-party code a Qt build put into the DLLs Zantro ships, and writes its notices.

Qt keeps the origin, licence and copyright of the code it carries from others in its
qt_attribution.json files (read here by Qt's own qtattributionsscanner). Which of those a DLL holds
is read from the build itself: every source and header that went into the DLL's objects and those
of the static libraries it links, by ninja's record of the build. An entry is in a DLL
when one of its files (or, where it lists none, a source file of its folder) went into it.

Usage: qt_attributions.py SCANNER QT_SOURCE BUILD OUT_JSON OUT_NOTICES OUTPUT...
OUTPUT: a DLL as the build names it (bin/Qt6Core.dll, plugins/platforms/qwindows.dll, ...).

Writes OUT_JSON (the entries with the DLLs that hold them, by file name) and OUT_NOTICES (one text
with each entry's name, version, licence, copyright and licence text), both the same bytes for the
same sources and build, wherever they lie.
"""

import json
import os
import subprocess
import sys


SOURCES = (".c", ".cc", ".cpp", ".cxx")


def ninja(build, *args):
    return subprocess.run(["ninja", "-C", build, "-t", *args], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def query(build, paths):
    """For each path, the rule of the edge that makes it and that edge's explicit and implicit
    inputs (not the order-only ones)."""
    found, path, rule, order_only = {}, None, None, False
    for line in ninja(build, "query", *paths):
        if not line.startswith(" "):
            path = line.rstrip(":")
            found[path] = (None, [])
        elif line.startswith("  input: "):
            rule, order_only = line.split(": ", 1)[1], False
            found[path] = (rule, [])
        elif line.startswith("    ") and found[path][0] is not None:
            item = line.strip()
            if item.startswith("||"):
                order_only = True
            if not order_only:
                found[path][1].append(item.lstrip("| ").strip())
        elif line.startswith("  outputs:"):
            order_only = True
    return found


def objects_of(build, output):
    """The objects linked into `output`, those of the static libraries it links included, but
    not those of another DLL it imports from (its import library is made by a link of its own)."""
    objects, seen, todo = set(), set(), [output]
    while todo:
        edges = query(build, todo)
        todo = []
        for path, (rule, inputs) in edges.items():
            if path != output and rule and ("SHARED_LIBRARY" in rule or "MODULE" in rule):
                continue
            for item in inputs:
                if item.endswith(".obj"):
                    objects.add(item)
                elif item.endswith(".a") and item not in seen:
                    seen.add(item)
                    todo.append(item)
    return sorted(objects)


def files_of(build, output):
    """Every source and header read into the objects of `output`, as gcc's dependency files tell
    the build (the source first)."""
    objects = objects_of(build, output)
    used = set()
    for start in range(0, len(objects), 200):
        for line in ninja(build, "deps", *objects[start:start + 200]):
            if line.startswith("    "):
                used.add(line.strip())
    # A source the build made (the resources rcc writes) holds what it was made from.
    top = os.path.realpath(build) + os.sep
    made = sorted(f for f in used if f.endswith(SOURCES)
                  and os.path.realpath(os.path.join(build, f)).startswith(top))
    for start in range(0, len(made), 200):
        for rule, inputs in query(build, made[start:start + 200]).values():
            if rule is not None:
                used.update(inputs)
    return {os.path.realpath(os.path.join(build, f)) for f in used}


def holds(entry, used):
    """Whether code of the entry went in: one of the files it lists, or where it lists none, a
    source file of its folder (compiled, or included as some of Qt's are). A header alone does not
    count: it declares what another DLL may hold."""
    folder = os.path.realpath(entry["Path"])
    if os.path.isfile(folder):
        return folder in used
    listed = {f.strip() for f in entry.get("Files", "").replace(",", " ").split() if f.strip()}
    for f in used:
        if not f.startswith(folder + os.sep):
            continue
        if os.path.relpath(f, folder) in listed or (not listed and f.endswith(SOURCES)):
            return True
    return False


def main():
    scanner, source, build, out_json, out_notices, *outputs = sys.argv[1:]
    source = os.path.realpath(source)
    entries = json.loads(subprocess.run([scanner, "--output-format", "json", "--silent",
                                         os.path.join(source, "src")], check=True,
                                        capture_output=True, text=True).stdout)
    held = {}
    for output in outputs:
        used = files_of(build, output)
        for entry in entries:
            if holds(entry, used):
                held.setdefault(entry["Id"], []).append(os.path.basename(output))
    found = []
    notices = []
    for entry in sorted(entries, key=lambda e: e["Id"]):
        if entry["Id"] not in held:
            continue
        text = ""
        for name in ("LicenseFile", "CopyrightFile"):
            if entry.get(name):
                with open(entry[name], encoding="utf-8", errors="replace") as f:
                    text += f.read().rstrip() + "\n\n"
        found.append({k: entry.get(k, "") for k in ("Id", "Name", "Version", "License",
                                                     "LicenseId", "Copyright", "Homepage")}
                     | {"Path": os.path.relpath(os.path.realpath(entry["Path"]), source),
                        "Binaries": sorted(held[entry["Id"]])})
        notices.append("\n".join([
            "=" * 78, f"{entry['Name']}{' ' + entry['Version'] if entry.get('Version') else ''}",
            f"in {', '.join(sorted(held[entry['Id']]))}",
            f"Licence: {entry.get('License') or entry.get('LicenseId')}",
            "", entry.get("Copyright", "").strip(), "", text.rstrip(), ""]))
    with open(out_json, "w", encoding="utf-8") as f:
        json.dump(found, f, indent=1, ensure_ascii=False)
        f.write("\n")
    with open(out_notices, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("Third-party code that Qt carries, in the Qt DLLs of this folder, with the\n"
                "notices its licences ask for. Read from Qt's qt_attribution.json files.\n\n")
        f.write("\n".join(notices))
    print(f"qt_attributions: {len(found)} entries in {len(outputs)} DLLs: "
          + ", ".join(e["Id"] for e in found))


if __name__ == "__main__":
    main()

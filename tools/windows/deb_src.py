#!/usr/bin/env python3
"""Writes the deb-src twins of the Debian archives apt installs from, as one deb822 .sources file.

apt refuses two entries for one archive that name different keys (its "Conflicting values set for
option Signed-By"), so each twin names the key its binary entry names: the Signed-By field of a
deb822 stanza (a path or a key written inline) or the signed-by option of a one-line entry, and none
where the entry names none, as debootstrap's sources.list does.

Usage: apt-get indextargets 'Created-By: Packages' 'Origin: Debian' | deb_src.py > X.sources
Prints nothing when apt installs from no Debian archive.
"""

import re
import sys


def records(text):
    """The deb822 records of a text: a list of (fields, lines) with field names as written."""
    out = []
    for block in re.split(r"\n[ \t]*\n", text):
        fields, current = {}, None
        for line in block.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and current:
                fields[current] += "\n" + line
            elif ":" in line:
                current, value = line.split(":", 1)
                current = current.strip()
                fields[current] = value.strip()
        if fields:
            out.append(fields)
    return out


def signed_by_of_stanza(path, number):
    with open(path, encoding="utf-8") as f:
        stanzas = records(f.read())
    stanza = stanzas[number - 1]
    for name, value in stanza.items():
        if name.lower() == "signed-by":
            return value
    return None


def signed_by_of_line(path, number):
    with open(path, encoding="utf-8") as f:
        line = f.read().splitlines()[number - 1]
    options = re.match(r"\s*deb\s+\[([^\]]*)\]", line)
    if not options:
        return None
    for option in options.group(1).split():
        name, _, value = option.partition("=")
        if name.lower() == "signed-by":
            return value.replace(",", " ")
    return None


def signed_by(entry):
    """The key the binary entry 'FILE:NUMBER' names, or None."""
    path, _, number = entry.rpartition(":")
    if path.endswith(".sources"):
        return signed_by_of_stanza(path, int(number))
    return signed_by_of_line(path, int(number))


def main():
    archives = {}
    for target in records(sys.stdin.read()):
        if target.get("Created-By") != "Packages" or target.get("Origin") != "Debian":
            continue
        key = (target["Repo-URI"], target["Release"], signed_by(target["Sourcesentry"]))
        archives.setdefault(key, set()).add(target["Component"])
    stanzas = []
    for (uri, suite, key), components in sorted(archives.items(), key=lambda a: a[0][:2]):
        stanza = ["Types: deb-src", "URIs: " + uri, "Suites: " + suite,
                  "Components: " + " ".join(sorted(components))]
        if key is not None:
            stanza.append("Signed-By: " + key)
        stanzas.append("\n".join(stanza) + "\n")
    sys.stdout.write("\n".join(stanzas))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the SPDX 2.3 bill of materials (JSON) of the portable Windows zip.

Usage: sbom.py ZIP OUTPUT --version VERSION
               [--source KEY=FOLDER]... [--deb FILE=PACKAGE=VERSION=SOURCE=SOURCE_VERSION]...
               [--qt-attributions FILE]

Every file in the zip is put in exactly one component of COMPONENTS below, by the patterns that
component claims (its licence texts in licenses/ included); a file that no component claims, or
that two do, stops the bill. Each file is listed with its SHA-1 (which SPDX requires) and SHA-256.

--source: the Debian source package a component was built from, as the folder it was unpacked
into, named <package>-<version> (e.g. qt=.../qt6-base-6.4.2+dfsg-10).
--deb: the Debian package a runtime DLL was copied from, as `dpkg-query -W` tells it.
--qt-attributions: the third-party code that the Qt build put into its DLLs
(tools/windows/qt_attributions.py): each entry is a component of its own, with no file but the
DLLs it is linked into, which must be in the zip.

The bill is the same bytes for the same zip and arguments: its time is SOURCE_DATE_EPOCH's, and
its namespace is derived from its own content.
"""

import argparse
import datetime
import fnmatch
import hashlib
import json
import os
import re
import sys
import zipfile
from urllib.parse import quote

HOMEPAGE = "https://www.zantro.test/"
SUPPLIER = "Organization: The Zantro developers"

# key, name, patterns (relative to the zip's top folder; '*' stays within one folder), declared
# and concluded licences, homepage, and what its binaries hold statically (file pattern -> keys).
# The licences are those of the texts the zip carries in licenses/.
COMPONENTS = [
    dict(key="zantro", name="Zantro", purpose="APPLICATION",
         files=["zantro.exe", "zantro_http.dll", "licenses/zantro.txt"],
         declared="MIT", concluded="MIT", homepage=HOMEPAGE),
    # Qt offers its modules under a choice of licences; the zip carries the LGPL 3 and the GPL 3
    # that it builds on, and takes the LGPL.
    dict(key="qt", name="Qt", purpose="LIBRARY",
         files=["Qt6*.dll", "platforms/*.dll", "styles/*.dll",
                "licenses/qt-lgpl-3.0.txt", "licenses/gpl-3.0.txt", "licenses/qt-third-party.txt"],
         declared="LGPL-3.0-only OR GPL-2.0-only OR GPL-3.0-only", concluded="LGPL-3.0-only",
         homepage="https://www.qt.io/"),
    dict(key="curl", name="libcurl", purpose="LIBRARY",
         files=["libcurl*.dll", "licenses/curl.txt"],
         declared="curl", concluded="curl", homepage="https://curl.se/",
         static={"libcurl*.dll": ["zlib"]}),
    # Linked into libcurl's DLL: it has no file of its own but its licence text.
    dict(key="zlib", name="zlib", purpose="LIBRARY",
         files=["licenses/zlib.txt"],
         declared="Zlib", concluded="Zlib", homepage="https://zlib.net/"),
    dict(key="gumbo", name="gumbo-parser", purpose="LIBRARY",
         files=["libgumbo-*.dll", "licenses/gumbo.txt"],
         declared="Apache-2.0", concluded="Apache-2.0",
         homepage="https://github.com/google/gumbo-parser"),
    # winpthreads: the mingw-w64 project's own code under the Expat licence, with some BSD files.
    dict(key="mingw", name="MinGW-w64 runtime (winpthreads)", purpose="LIBRARY",
         files=["libwinpthread-1.dll", "licenses/mingw-w64.txt"],
         declared="MIT AND BSD-3-Clause", concluded="MIT AND BSD-3-Clause",
         homepage="https://www.mingw-w64.org/"),
    dict(key="gcc", name="libstdc++ and libgcc", purpose="LIBRARY",
         files=["libstdc++-6.dll", "libgcc_s_seh-1.dll", "licenses/gcc-runtime.txt"],
         declared="GPL-3.0-or-later WITH GCC-exception-3.1",
         concluded="GPL-3.0-or-later WITH GCC-exception-3.1", homepage="https://gcc.gnu.org/"),
]


class Refused(Exception):
    pass


def matches(path, pattern):
    parts, pats = path.split("/"), pattern.split("/")
    return len(parts) == len(pats) and all(fnmatch.fnmatchcase(a, b) for a, b in zip(parts, pats))


def spdx_id(kind, text, taken):
    base = f"SPDXRef-{kind}-" + re.sub(r"[^A-Za-z0-9.-]", "-", text)
    ident, n = base, 1
    while ident in taken:
        n += 1
        ident = f"{base}-{n}"
    taken.add(ident)
    return ident


def purl(package, version, arch=None):
    return (f"pkg:deb/debian/{package}@{quote(version, safe=':')}"
            + (f"?arch={arch}" if arch else ""))


def purl_ref(locator):
    return {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
            "referenceLocator": locator}


def zip_members(path):
    """The zip's files as (path inside the top folder, name in the zip, SHA-1, SHA-256)."""
    members = []
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist() if not i.is_dir()]
        tops = {n.split("/", 1)[0] for n in names}
        top = tops.pop() + "/" if len(tops) == 1 and all("/" in n for n in names) else ""
        for name in sorted(names):
            sha1, sha256 = hashlib.sha1(), hashlib.sha256()
            with z.open(name) as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    sha1.update(block)
                    sha256.update(block)
            members.append((name[len(top):], name, sha1.hexdigest(), sha256.hexdigest()))
    return members


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def origins(sources, debs, owner_of):
    """For each component key: its version, where it came from, and its package URLs."""
    found = {}
    for key, folder in sources.items():
        m = re.match(r"^(.+?)-(\d.*)$", os.path.basename(os.path.normpath(folder)))
        if not m:
            raise Refused(f"--source {key}: '{folder}' is not named <package>-<version>")
        package, version = m.groups()
        if "-" in version:
            info = f"built from Debian's source package {package} {version}"
        else:
            info = (f"built from the upstream tarball of Debian's source package {package} "
                    f"{version}, without Debian's changes")
        found[key] = (version, info, [purl_ref(purl(package, version, "source"))])
    for dll, (package, version, source, source_version) in debs.items():
        key = owner_of(dll)
        if key is None:
            raise Refused(f"--deb {dll}: no component holds that file")
        info = (f"copied from Debian's package {package} {version}, built from the source "
                f"package {source} {source_version}")
        origin = (version, info, [purl_ref(purl(package, version)),
                                  purl_ref(purl(source, source_version, "source"))])
        if key in found and found[key] != origin:
            raise Refused(f"--deb {dll}: the files of {key} come from two Debian packages")
        found[key] = origin
    return found


# An SPDX licence expression as Qt's attribution files give one; anything else is no assertion.
LICENCE_EXPRESSION = re.compile(r"^[A-Za-z0-9.+-]+( (AND|OR|WITH) [A-Za-z0-9.+-]+)*$")


def attribution_packages(attributions, members, taken):
    """The packages of Qt's third-party code, and (file name in the zip, package id) links."""
    packages, links = [], []
    for entry in attributions:
        ident = spdx_id("Package", "qt-" + entry["Id"], taken)
        licence = re.sub(r" (and|or|with) ", lambda m: f" {m.group(1).upper()} ",
                         entry.get("LicenseId", ""))
        licence = licence if LICENCE_EXPRESSION.match(licence) else "NOASSERTION"
        homepage = entry.get("Homepage", "")
        holders = [name for inner, name, _, _ in members
                   if not inner.startswith("licenses/")
                   and os.path.basename(inner) in entry["Binaries"]]
        if len(holders) != len(entry["Binaries"]):
            raise Refused(f"--qt-attributions: {entry['Id']} is in {', '.join(entry['Binaries'])},"
                          " which the zip does not all hold")
        packages.append({
            "name": entry["Name"], "SPDXID": ident,
            "versionInfo": entry.get("Version") or "NOASSERTION",
            "supplier": "NOASSERTION", "downloadLocation": "NOASSERTION",
            "sourceInfo": f"carried in Qt's sources ({entry['Path']}) and built into "
                          + ", ".join(entry["Binaries"]),
            "filesAnalyzed": False, "licenseConcluded": licence, "licenseDeclared": licence,
            "copyrightText": entry.get("Copyright", "").strip() or "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "comment": "Its notice is in licenses/qt-third-party.txt.",
        } | ({"homepage": homepage} if homepage.startswith(("http://", "https://")) else {}))
        links += [(name, ident, licence) for name in holders]
    return packages, links


def bill(zip_path, zantro_version, sources, debs, epoch, attributions=()):
    members = zip_members(zip_path)
    owners = {}
    for inner, name, _, _ in members:
        owners[name] = [c["key"] for c in COMPONENTS if any(matches(inner, p) for p in c["files"])]
    lost = [n for n, o in owners.items() if not o]
    shared = [f"{n} ({', '.join(o)})" for n, o in owners.items() if len(o) > 1]
    if lost or shared:
        raise Refused("".join(f"\n  {n} belongs to no component" for n in lost) +
                      "".join(f"\n  {n} belongs to two components" for n in shared))

    def owner_of(dll):
        keys = [owners[name][0] for inner, name, _, _ in members if inner == dll]
        return keys[0] if keys else None

    found = origins(sources, debs, owner_of)
    found["zantro"] = (zantro_version, "built from this source tree", [])
    missing = [c["key"] for c in COMPONENTS if c["key"] not in found]
    if missing:
        raise Refused("no version given for: " + ", ".join(missing))

    taken = {"SPDXRef-DOCUMENT"}
    zip_name = os.path.basename(zip_path)
    archive = spdx_id("Package", zip_name, taken)
    package_ids = {c["key"]: spdx_id("Package", c["key"], taken) for c in COMPONENTS}
    files, relationships = [], [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
         "relatedSpdxElement": archive}]
    qt_packages, qt_links = attribution_packages(attributions, members, taken)
    has_files = {c["key"]: [] for c in COMPONENTS}
    sha1s = {c["key"]: [] for c in COMPONENTS}
    by_key = {c["key"]: c for c in COMPONENTS}
    for inner, name, sha1, sha256 in members:
        component = by_key[owners[name][0]]
        ident = spdx_id("File", inner, taken)
        licence = component["concluded"]
        statics = [k for pattern, keys in component.get("static", {}).items()
                   if matches(inner, pattern) for k in keys]
        linked = [(package_ids[k], by_key[k]["concluded"]) for k in statics]
        linked += [(package, held) for holder, package, held in qt_links if holder == name]
        for package, held in linked:
            if held != "NOASSERTION":
                # AND binds tighter than OR: a choice of licences keeps its own parentheses.
                licence += " AND " + (f"({held})" if " " in held else held)
            relationships.append({"spdxElementId": ident, "relationshipType": "STATIC_LINK",
                                  "relatedSpdxElement": package})
        text = inner.startswith("licenses/")
        files.append({
            "fileName": "./" + name, "SPDXID": ident,
            "fileTypes": ["TEXT"] if text else ["BINARY"],
            "checksums": [{"algorithm": "SHA1", "checksumValue": sha1},
                          {"algorithm": "SHA256", "checksumValue": sha256}],
            "licenseConcluded": "NOASSERTION" if text else licence,
            "copyrightText": "NOASSERTION",
        } | ({"comment": f"The licence text of {component['name']}."} if text else {}))
        has_files[component["key"]].append(ident)
        sha1s[component["key"]].append(sha1)

    packages = [{
        "name": os.path.splitext(zip_name)[0], "SPDXID": archive, "versionInfo": zantro_version,
        "packageFileName": zip_name, "supplier": SUPPLIER, "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False, "primaryPackagePurpose": "ARCHIVE",
        "checksums": [{"algorithm": "SHA256", "checksumValue": file_sha256(zip_path)}],
        "licenseConcluded": "NOASSERTION", "licenseDeclared": "NOASSERTION",
        "copyrightText": "NOASSERTION",
        "comment": "The portable Windows x64 zip of Zantro and everything it bundles.",
    }]
    for c in COMPONENTS:
        version, info, refs = found[c["key"]]
        code = hashlib.sha1("".join(sorted(sha1s[c["key"]])).encode()).hexdigest()
        packages.append({
            "name": c["name"], "SPDXID": package_ids[c["key"]], "versionInfo": version,
            "supplier": SUPPLIER if c["key"] == "zantro" else "Organization: Debian",
            "downloadLocation": "NOASSERTION", "homepage": c["homepage"], "sourceInfo": info,
            "filesAnalyzed": True,
            "packageVerificationCode": {"packageVerificationCodeValue": code},
            "licenseConcluded": c["concluded"], "licenseDeclared": c["declared"],
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": c["purpose"], "hasFiles": has_files[c["key"]],
        } | ({"externalRefs": refs} if refs else {}))
        relationships.append({"spdxElementId": archive, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": package_ids[c["key"]]})
        if c["key"] != "zantro":
            relationships.append({"spdxElementId": package_ids["zantro"],
                                  "relationshipType": "DEPENDS_ON",
                                  "relatedSpdxElement": package_ids[c["key"]]})

    for package in qt_packages:
        packages.append(package)
        relationships.append({"spdxElementId": archive, "relationshipType": "CONTAINS",
                              "relatedSpdxElement": package["SPDXID"]})

    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    document = {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
        "name": os.path.splitext(zip_name)[0],
        "documentNamespace": None,
        "creationInfo": {"created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
                         "creators": ["Tool: zantro-windows-sbom", SUPPLIER]},
        "packages": packages, "files": files, "relationships": relationships,
    }
    digest = hashlib.sha256(dump(document).encode()).hexdigest()
    document["documentNamespace"] = f"{HOMEPAGE}spdx/{document['name']}-{digest}"
    return document


def dump(document):
    return json.dumps(document, indent=2, ensure_ascii=False) + "\n"


def pairs(values, option, fields):
    out = {}
    for value in values:
        parts = value.split("=")
        if len(parts) != fields + 1 or not all(parts):
            raise Refused(f"{option} {value}: not of the form the usage gives")
        out[parts[0]] = parts[1] if fields == 1 else tuple(parts[1:])
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("zip")
    parser.add_argument("output")
    parser.add_argument("--version", required=True, help="Zantro's version")
    parser.add_argument("--source", action="append", default=[], metavar="KEY=FOLDER")
    parser.add_argument("--deb", action="append", default=[],
                        metavar="FILE=PACKAGE=VERSION=SOURCE=SOURCE_VERSION")
    parser.add_argument("--qt-attributions", metavar="FILE")
    args = parser.parse_args()
    try:
        epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
        if not epoch.isdigit():
            raise Refused("SOURCE_DATE_EPOCH must give the release's time")
        attributions = []
        if args.qt_attributions:
            with open(args.qt_attributions, encoding="utf-8") as f:
                attributions = json.load(f)
        document = bill(args.zip, args.version, pairs(args.source, "--source", 1),
                        pairs(args.deb, "--deb", 4), int(epoch), attributions)
    except Refused as e:
        print(f"sbom: {e}", file=sys.stderr)
        return 1
    with open(args.output + ".new", "w", encoding="utf-8") as f:
        f.write(dump(document))
    os.replace(args.output + ".new", args.output)
    counts = ", ".join(f"{p['name']} {p['versionInfo']} ({len(p['hasFiles'])})"
                       for p in document["packages"] if "hasFiles" in p)
    print(f"sbom: {args.output}: {len(document['files'])} files in {counts}; "
          f"{len(attributions)} parts of Qt from others")
    return 0


if __name__ == "__main__":
    sys.exit(main())

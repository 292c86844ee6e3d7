#!/usr/bin/env python3
"""The Windows zip's bill of materials, written and checked on a small fake of the zip.

The bill the writer makes from a zip passes the checker, and lists the third-party code Qt built
into its DLLs, each part linked from exactly the DLLs that hold it; a fault planted in the bill or
in the zip (a file missing or extra, a wrong or missing hash, a file held by two components or by
none, a file renamed) fails it, with the fault named. The writer gives the same bytes on every run, and
refuses a zip with a file that no component of its own holds.

Usage: sbom_test.py SOURCE_DIR
"""

import copy
import json
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

SOURCE = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" else os.getcwd()
WRITER = os.path.join(SOURCE, "tools", "windows", "sbom.py")
CHECKER = os.path.join(SOURCE, "tools", "windows", "check_sbom.py")

TOP = "zantro-1.0.0-windows-x64"
# The zip as the Windows command makes it; the contents only have to differ.
STAGE = ["zantro.exe", "zantro_http.dll", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
         "libcurl.dll", "libgumbo-3.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll",
         "libwinpthread-1.dll", "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll"]
STAGE += [f"licenses/{n}.txt" for n in ("zantro", "qt-lgpl-3.0", "gpl-3.0", "qt-third-party",
                                        "curl", "zlib", "gumbo", "gcc-runtime", "mingw-w64")]
# As tools/windows/qt_attributions.py writes them.
QT_PARTS = [
    {"Id": "freetype", "Name": "FreeType", "Version": "2.12.1", "License": "Freetype Project "
     "License or GNU General Public License v2.0 only", "LicenseId": "FTL or GPL-2.0-only",
     "Copyright": "Copyright (C) 2006-2022 by David Turner, Robert Wilhelm, and Werner Lemberg.",
     "Homepage": "http://www.freetype.org", "Path": "src/3rdparty/freetype",
     "Binaries": ["Qt6Gui.dll"]},
    {"Id": "unicode-character-database", "Name": "Unicode Character Database (UCD)",
     "Version": "15", "License": "Unicode License Agreement - Data Files and Software",
     "LicenseId": "Unicode-DFS-2016", "Copyright": "Copyright (C) 1991-2022 Unicode, Inc.",
     "Homepage": "", "Path": "src/corelib/text", "Binaries": ["Qt6Core.dll"]},
    {"Id": "grayraster", "Name": "Anti-aliasing rasterizer from FreeType 2", "Version": "",
     "License": "Freetype Project License", "LicenseId": "Public Domain", "Copyright": "",
     "Homepage": "", "Path": "src/gui/painting",
     "Binaries": ["Qt6Gui.dll", "qwindows.dll"]},
]
GCC = "gcc-mingw-w64-x86-64-posix-runtime=12.2.0-14+deb12u1+25.2+b1=gcc-mingw-w64=25.2"
ARGS = ["--version", "1.0.0",
        "--source", "qt=/cache/src/qt6-base-6.4.2+dfsg-10",
        "--source", "curl=/cache/src/curl-7.88.1-10+deb12u15",
        "--source", "zlib=/cache/src/zlib-1:1.2.13.dfsg-1",
        "--source", "gumbo=/cache/src/gumbo-parser-0.13.0+dfsg",
        "--deb", f"libstdc++-6.dll={GCC}", "--deb", f"libgcc_s_seh-1.dll={GCC}",
        "--deb", "libwinpthread-1.dll=mingw-w64-x86-64-dev=10.0.0-3=mingw-w64=10.0.0-3"]
EPOCH = "1767225600"  # 2026-01-01T00:00:00Z


def make_zip(path, members):
    """A zip laid out as the Windows command lays it out: folders, then files, under TOP."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        folders = {TOP + "/"} | {f"{TOP}/{m.rsplit('/', 1)[0]}/" for m in members if "/" in m}
        for folder in sorted(folders):
            z.writestr(folder, b"")
        for name, data in sorted(members.items()):
            z.writestr(f"{TOP}/{name}", data)


def stage():
    return {name: f"{name} {i}\n".encode() * (i + 1) for i, name in enumerate(STAGE)}


def write(zip_path, out, env=None, cwd=None, parts=None):
    attributions = os.path.join(os.path.dirname(out), "attributions.json")
    with open(attributions, "w", encoding="utf-8") as f:
        json.dump(QT_PARTS if parts is None else parts, f)
    return subprocess.run([sys.executable, WRITER, zip_path, out, *ARGS,
                           "--qt-attributions", attributions], capture_output=True,
                          text=True, cwd=cwd,
                          env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH, **(env or {})))


def check(zip_path, bill_path):
    return subprocess.run([sys.executable, CHECKER, zip_path, bill_path], capture_output=True,
                          text=True)


def file_entry(bill, name):
    return next(f for f in bill["files"] if f["fileName"] == f"./{TOP}/{name}")


def package(bill, name):
    return next(p for p in bill["packages"] if p["name"] == name)


# Faults planted in the bill: (what, change to the bill, what the checker must say).
def drop_from_bill(bill):
    ident = file_entry(bill, "styles/qwindowsvistastyle.dll")["SPDXID"]
    bill["files"] = [f for f in bill["files"] if f["SPDXID"] != ident]
    package(bill, "Qt")["hasFiles"].remove(ident)


def wrong_hash(bill):
    entry = file_entry(bill, "Qt6Core.dll")
    sha = next(c for c in entry["checksums"] if c["algorithm"] == "SHA256")
    sha["checksumValue"] = sha["checksumValue"][::-1]


def no_sha256(bill):
    entry = file_entry(bill, "libcurl.dll")
    entry["checksums"] = [c for c in entry["checksums"] if c["algorithm"] != "SHA256"]


def claimed_twice(bill):
    package(bill, "gumbo-parser")["hasFiles"].append(file_entry(bill, "libcurl.dll")["SPDXID"])


def claimed_twice_by_relationship(bill):
    bill["relationships"].append({
        "spdxElementId": package(bill, "Zantro")["SPDXID"], "relationshipType": "CONTAINS",
        "relatedSpdxElement": file_entry(bill, "libwinpthread-1.dll")["SPDXID"]})


def claimed_by_none(bill):
    package(bill, "libstdc++ and libgcc")["hasFiles"].remove(
        file_entry(bill, "libgcc_s_seh-1.dll")["SPDXID"])


def renamed_in_bill(bill):
    file_entry(bill, "zantro_http.dll")["fileName"] = f"./{TOP}/zantro-http.dll"


BILL_FAULTS = [
    ("a file missing from the bill", drop_from_bill,
     [f"{TOP}/styles/qwindowsvistastyle.dll is in the zip but not in the bill"]),
    ("a wrong SHA-256", wrong_hash, [f"{TOP}/Qt6Core.dll: the bill's SHA256 is"]),
    ("a file without its SHA-256", no_sha256, [f"{TOP}/libcurl.dll has no SHA-256"]),
    ("a file claimed by two components", claimed_twice,
     [f"{TOP}/libcurl.dll is claimed by 2 components"]),
    ("a file claimed twice, once by a relationship", claimed_twice_by_relationship,
     [f"{TOP}/libwinpthread-1.dll is claimed by 2 components"]),
    ("a file that no component holds", claimed_by_none,
     [f"{TOP}/libgcc_s_seh-1.dll belongs to no component"]),
    ("a file renamed in the bill", renamed_in_bill,
     [f"{TOP}/zantro_http.dll is in the zip but not in the bill",
      f"{TOP}/zantro-http.dll is in the bill but not in the zip"]),
]


# Faults planted in the zip after the bill was written: (what, change to the members, messages).
def extra(members):
    members["readme.txt"] = b"not in the bill\n"


def changed(members):
    members["libgumbo-3.dll"] += b"\0"


def renamed(members):
    members["platforms/qwindows2.dll"] = members.pop("platforms/qwindows.dll")


def removed(members):
    del members["licenses/zlib.txt"]


ZIP_FAULTS = [
    ("an extra file in the zip", extra, [f"{TOP}/readme.txt is in the zip but not in the bill"]),
    ("a file changed in the zip", changed, [f"{TOP}/libgumbo-3.dll: the bill's SHA256 is"]),
    ("a file renamed in the zip", renamed,
     [f"{TOP}/platforms/qwindows2.dll is in the zip but not in the bill",
      f"{TOP}/platforms/qwindows.dll is in the bill but not in the zip"]),
    ("a file gone from the zip", removed,
     [f"{TOP}/licenses/zlib.txt is in the bill but not in the zip"]),
]


class Bill(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.zip = os.path.join(self.dir, TOP + ".zip")
        self.bill = os.path.join(self.dir, TOP + ".spdx.json")
        make_zip(self.zip, stage())
        result = write(self.zip, self.bill)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.bill, encoding="utf-8") as f:
            self.document = json.load(f)

    def tearDown(self):
        self.tmp.cleanup()

    def assert_fails(self, zip_path, bill_path, messages):
        result = check(zip_path, bill_path)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for message in messages:
            self.assertIn(message, result.stderr)

    def test_true_pair_passes(self):
        result = check(self.zip, self.bill)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("21 files", result.stdout)

    def test_faults_in_the_bill_fail(self):
        for what, plant, messages in BILL_FAULTS:
            with self.subTest(what):
                document = copy.deepcopy(self.document)
                plant(document)
                planted = os.path.join(self.dir, "planted.spdx.json")
                with open(planted, "w", encoding="utf-8") as f:
                    json.dump(document, f)
                self.assert_fails(self.zip, planted, messages)

    def test_faults_in_the_zip_fail(self):
        for what, plant, messages in ZIP_FAULTS:
            with self.subTest(what):
                members = stage()
                plant(members)
                planted = os.path.join(self.dir, "planted", TOP + ".zip")
                os.makedirs(os.path.dirname(planted), exist_ok=True)
                make_zip(planted, members)
                self.assert_fails(planted, self.bill, messages)

    def test_same_bytes_from_every_run(self):
        # Another folder, time zone and locale: nothing of the run's own gets into the bill.
        again = os.path.join(self.dir, "again.spdx.json")
        result = write(self.zip, again, env={"TZ": "Asia/Vladivostok", "LC_ALL": "C"}, cwd="/")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.bill, "rb") as a, open(again, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(self.document["creationInfo"]["created"], "2026-01-01T00:00:00Z")

    def test_each_component_has_its_debian_version(self):
        versions = {p["name"]: p["versionInfo"] for p in self.document["packages"]}
        self.assertEqual(versions["Qt"], "6.4.2+dfsg-10")
        self.assertEqual(versions["zlib"], "1:1.2.13.dfsg-1")
        self.assertEqual(versions["libstdc++ and libgcc"], "12.2.0-14+deb12u1+25.2+b1")
        statics = [(r["spdxElementId"], r["relatedSpdxElement"])
                   for r in self.document["relationships"]
                   if r["relationshipType"] == "STATIC_LINK"]
        qt_parts = {package(self.document, p["Name"])["SPDXID"] for p in QT_PARTS}
        self.assertEqual([s for s in statics if s[1] not in qt_parts],
                         [(file_entry(self.document, "libcurl.dll")["SPDXID"],
                           package(self.document, "zlib")["SPDXID"])])

    def test_qts_parts_from_others_are_linked_from_the_dlls_that_hold_them(self):
        ids = {f["SPDXID"]: f["fileName"].split("/", 2)[2] for f in self.document["files"]}
        statics = {}
        for r in self.document["relationships"]:
            if r["relationshipType"] == "STATIC_LINK":
                statics.setdefault(r["relatedSpdxElement"], []).append(ids[r["spdxElementId"]])
        for part in QT_PARTS:
            with self.subTest(part["Id"]):
                found = package(self.document, part["Name"])
                self.assertEqual(found["versionInfo"], part["Version"] or "NOASSERTION")
                held = [b if b.startswith("Qt6") else "platforms/" + b for b in part["Binaries"]]
                self.assertEqual(sorted(statics[found["SPDXID"]]), held)
                self.assertFalse(found["filesAnalyzed"])
        # A licence named in words is no SPDX expression, and is not passed off as one.
        self.assertEqual(package(self.document, "Anti-aliasing rasterizer from FreeType 2")
                         ["licenseConcluded"], "NOASSERTION")
        self.assertEqual(file_entry(self.document, "Qt6Gui.dll")["licenseConcluded"],
                         "LGPL-3.0-only AND (FTL OR GPL-2.0-only)")
        self.assertEqual(package(self.document, "FreeType")["homepage"], "http://www.freetype.org")

    def test_writer_refuses_a_part_of_qt_in_a_dll_the_zip_lacks(self):
        parts = copy.deepcopy(QT_PARTS)
        parts[0]["Binaries"].append("Qt6Network.dll")
        result = write(self.zip, self.bill + ".2", parts=parts)
        self.assertEqual(result.returncode, 1)
        self.assertIn("freetype is in Qt6Gui.dll, Qt6Network.dll", result.stderr)
        self.assertFalse(os.path.exists(self.bill + ".2"))

    def test_writer_refuses_a_file_of_no_component(self):
        members = stage()
        members["platforms/qoffscreen.dll"] = b"held by Qt's pattern\n"
        members["libssl-3.dll"] = b"nobody's\n"
        make_zip(self.zip, members)
        result = write(self.zip, self.bill + ".2")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{TOP}/libssl-3.dll belongs to no component", result.stderr)
        self.assertNotIn("qoffscreen", result.stderr)
        self.assertFalse(os.path.exists(self.bill + ".2"))

    def test_writer_refuses_runtime_dlls_from_two_packages(self):
        args = [a.replace("=gcc-mingw-w64-x86-64-posix-runtime=12.2.0-14+deb12u1+25.2+b1",
                          "=gcc-mingw-w64-x86-64-win32-runtime=12.2.0-14+deb12u1+25.2+b1")
                if a.startswith("libgcc") else a for a in ARGS]
        result = subprocess.run([sys.executable, WRITER, self.zip, self.bill + ".2"] + args,
                                capture_output=True, text=True,
                                env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
        self.assertEqual(result.returncode, 1)
        self.assertIn("come from two Debian packages", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

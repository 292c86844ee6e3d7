#!/usr/bin/env python3
"""Holds an SPDX 2.3 bill of materials (JSON) against the zip it describes.

Usage: check_sbom.py ZIP SBOM

Every file in the zip must be in the bill, and every file in the bill in the zip, under the same
name; each with the SHA-256 (and any other checksum the bill gives) of its bytes in the zip, and in
exactly one package. Each package that holds files has a version, a concluded licence and the
verification code of its files; the package that names the zip has the zip's SHA-256. Each fault
is named on its own line, and the exit status is 1 if there is any.
"""

import hashlib
import json
import os
import sys
import zipfile

ALGORITHMS = {"SHA1": "sha1", "SHA224": "sha224", "SHA256": "sha256", "SHA384": "sha384",
              "SHA512": "sha512", "MD5": "md5"}


def digests(stream):
    hashes = {name: hashlib.new(algorithm) for name, algorithm in ALGORITHMS.items()}
    for block in iter(lambda: stream.read(1 << 20), b""):
        for h in hashes.values():
            h.update(block)
    return {name: h.hexdigest() for name, h in hashes.items()}


def zip_files(path, faults):
    found = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            if info.filename in found:
                faults.append(f"{info.filename} is in the zip twice")
            with z.open(info) as f:
                found[info.filename] = digests(f)
    return found


def check(zip_path, document):
    faults = []
    for field, value in (("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"),
                         ("SPDXID", "SPDXRef-DOCUMENT")):
        if document.get(field) != value:
            faults.append(f"the bill's {field} is {document.get(field)!r}, not {value!r}")
    for field in ("name", "documentNamespace"):
        if not document.get(field):
            faults.append(f"the bill has no {field}")
    if not document.get("creationInfo", {}).get("created"):
        faults.append("the bill has no creation time")

    packages = document.get("packages", [])
    files = document.get("files", [])
    elements = {}
    for element in packages + files:
        ident = element.get("SPDXID")
        if ident in elements or ident == "SPDXRef-DOCUMENT":
            faults.append(f"the SPDXID {ident} is used twice")
        elements[ident] = element

    in_zip = zip_files(zip_path, faults)
    in_bill = {}
    for f in files:
        name = f.get("fileName", "")
        name = name[2:] if name.startswith("./") else name
        if name in in_bill:
            faults.append(f"{name} is in the bill twice")
        in_bill[name] = f
    for name in sorted(set(in_zip) - set(in_bill)):
        faults.append(f"{name} is in the zip but not in the bill")
    for name in sorted(set(in_bill) - set(in_zip)):
        faults.append(f"{name} is in the bill but not in the zip")

    for name in sorted(set(in_bill) & set(in_zip)):
        sums = {c.get("algorithm"): c.get("checksumValue", "").lower()
                for c in in_bill[name].get("checksums", [])}
        if "SHA256" not in sums:
            faults.append(f"{name} has no SHA-256 in the bill")
        for algorithm, value in sorted(sums.items()):
            if algorithm not in ALGORITHMS:
                faults.append(f"{name}: the bill gives a {algorithm} sum, which this check "
                              "does not know")
            elif value != in_zip[name][algorithm]:
                faults.append(f"{name}: the bill's {algorithm} is {value}, the zip's "
                              f"{in_zip[name][algorithm]}")

    # Which packages hold each file: through hasFiles or a CONTAINS relationship.
    holders = {f["SPDXID"]: set() for f in files if "SPDXID" in f}
    claims = [(p.get("SPDXID"), ident) for p in packages for ident in p.get("hasFiles", [])]
    claims += [(r.get("spdxElementId"), r.get("relatedSpdxElement"))
               for r in document.get("relationships", [])
               if r.get("relationshipType") == "CONTAINS"
               and r.get("relatedSpdxElement") in holders]
    for package, ident in claims:
        if ident not in holders:
            faults.append(f"{package} holds {ident}, which the bill does not list")
        else:
            holders[ident].add(package)
    for f in files:
        owners = sorted(holders.get(f.get("SPDXID"), ()))
        if not owners:
            faults.append(f"{f.get('fileName')} belongs to no component")
        elif len(owners) > 1:
            faults.append(f"{f.get('fileName')} is claimed by {len(owners)} components: "
                          + ", ".join(owners))

    zip_name = os.path.basename(zip_path)
    described = [p for p in packages if p.get("packageFileName") == zip_name]
    if not described:
        faults.append(f"no package in the bill names {zip_name}")
    with open(zip_path, "rb") as f:
        zip_sha256 = digests(f)["SHA256"]
    for p in described:
        sums = {c.get("algorithm"): c.get("checksumValue") for c in p.get("checksums", [])}
        if sums.get("SHA256") != zip_sha256:
            faults.append(f"the bill gives {zip_name} the SHA-256 {sums.get('SHA256')}, "
                          f"the zip's is {zip_sha256}")
    for p in packages:
        if "hasFiles" not in p:
            continue
        for field in ("name", "versionInfo", "licenseConcluded", "licenseDeclared"):
            if p.get(field) in (None, "", "NOASSERTION", "NONE"):
                faults.append(f"the package {p.get('SPDXID')} has no {field}")
        sha1s = [next((c.get("checksumValue", "") for c in elements[i].get("checksums", [])
                       if c.get("algorithm") == "SHA1"), "")
                 for i in p["hasFiles"] if i in elements]
        code = hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest()
        stated = p.get("packageVerificationCode", {}).get("packageVerificationCodeValue")
        if stated != code:
            faults.append(f"the package {p.get('SPDXID')} gives the verification code {stated}, "
                          f"its files' is {code}")
    return faults, len(in_zip), len([p for p in packages if "hasFiles" in p])


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    zip_path, bill_path = sys.argv[1:]
    try:
        with open(bill_path, encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError) as e:
        print(f"check_sbom: cannot read the bill {bill_path}: {e}", file=sys.stderr)
        return 1
    faults, count, components = check(zip_path, document)
    if faults:
        print(f"check_sbom: {bill_path} does not match {zip_path}:\n  " + "\n  ".join(faults),
              file=sys.stderr)
        return 1
    print(f"check_sbom: the bill lists the zip's {count} files, each with its SHA-256, "
          f"in {components} components")
    return 0


if __name__ == "__main__":
    sys.exit(main())

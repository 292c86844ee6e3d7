#!/usr/bin/env python3
"""The Windows packages signed with Authenticode, held against the same packages unsigned.

For each of the four signed files (the program and the module from the zip, the uninstaller as
the installer puts it in place under Wine, the installer itself): osslsigncode accepts the
signature against the CA given, and refuses a copy with one byte changed; the unsigned build's
file carries no signature. The program, the module and the uninstaller, their signatures taken
off, are byte for byte the unsigned ones; the installer holds signed files, so only its
signature is checked. Signing pads a file with zeros to 8 bytes and so changes its PE checksum too;
those are the only other bytes allowed to differ.

The signed installer also installs silently under Wine, its program sends a message, and its
uninstaller takes it away silently.

Usage: signed_packages_test.py UNSIGNED_DIR SIGNED_DIR CA_CERT WINE_WRAPPER GATEWAY_SIM_SCRIPT
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_end_to_end as e2e  # noqa: E402
from stores_nothing import Failure, wait_for  # noqa: E402
from wine_package_test import fresh_prefix, user_folder  # noqa: E402


def verifies(path, ca):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path],
                          capture_output=True, text=True)
    return done.returncode == 0, done.stdout + done.stderr


def unsigned_bytes(path, work):
    stripped = os.path.join(work, os.path.basename(path) + ".stripped")
    if os.path.exists(stripped):
        os.remove(stripped)
    subprocess.run(["osslsigncode", "remove-signature", "-in", path, "-out", stripped],
                   check=True, capture_output=True)
    with open(stripped, "rb") as f:
        return f.read()


def same_but_signing(stripped, unsigned):
    """Whether a file whose signature was taken off is the unsigned one but for what signing
    itself changes: the zeros that pad the file to the 8 bytes the signature is aligned to, and the
    PE checksum, which covers them."""
    if not (len(unsigned) <= len(stripped) < len(unsigned) + 8) or any(stripped[len(unsigned):]):
        return False
    checksum = int.from_bytes(unsigned[0x3C:0x40], "little") + 24 + 64
    def cleared(data):
        return data[:checksum] + bytes(4) + data[checksum + 4:len(unsigned)]
    return cleared(stripped) == cleared(unsigned)


def one_byte_changed(path, work):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 3] ^= 0x01
    changed = os.path.join(work, "changed-" + os.path.basename(path))
    with open(changed, "wb") as f:
        f.write(data)
    return changed


def from_zip(folder, name, work, tag):
    (zip_path,) = glob.glob(os.path.join(folder, "*.zip"))
    with zipfile.ZipFile(zip_path) as archive:
        (member,) = [m for m in archive.namelist() if m.endswith("/" + name)]
        target = os.path.join(work, tag)
        archive.extract(member, target)
        return os.path.join(target, member)


def uninstaller(folder, wrapper, work, tag, sim=None):
    """The uninstaller the installer in FOLDER puts in place, installing silently into a fresh
    prefix. Given the simulator, the installed program then sends one message, and the
    uninstaller takes it away silently."""
    (setup,) = glob.glob(os.path.join(folder, "*-setup.exe"))
    prefix, env = fresh_prefix(wrapper, work, tag + "-prefix")
    done = subprocess.run([wrapper, setup, "/S"], env=env, capture_output=True, timeout=300)
    if done.returncode != 0:
        raise Failure(f"the {tag} installer exited with {done.returncode}")
    installed = os.path.join(user_folder(prefix), "AppData", "Local", "Programs", "Zantro")
    copy = os.path.join(work, tag + "-uninstall.exe")
    shutil.copyfile(os.path.join(installed, "uninstall.exe"), copy)
    if sim is not None:
        os.environ.update(ZANTRO_WINEPREFIX=prefix, ZANTRO_WINEPATH="")
        if e2e.run(wrapper, prefix, os.path.join(installed, "zantro.exe"), sim, None) != 0:
            raise Failure("the installed program could not be shown (no Xvfb)")
        done = subprocess.run([wrapper, os.path.join(installed, "uninstall.exe"), "/S"], env=env,
                              capture_output=True, timeout=300)
        if done.returncode != 0:
            raise Failure(f"the {tag} uninstaller exited with {done.returncode}")
        # The uninstaller goes on in a copy of itself; it is done when the program's folder is.
        wait_for("the uninstaller to remove the program's folder",
                 lambda: not os.path.isdir(installed) or None, 120)
        print(f"signed: the {tag} installer installed silently, the program sent a message, and "
              "the uninstaller took it away silently")
    return copy


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    unsigned_dir, signed_dir, ca, wrapper, sim = map(os.path.abspath, sys.argv[1:])
    work = tempfile.mkdtemp(prefix="zantro-signed-")
    problems = []
    try:
        pairs = {}
        for name in ("zantro.exe", "zantro_http.dll"):
            pairs[name] = (from_zip(unsigned_dir, name, work, "unsigned"),
                           from_zip(signed_dir, name, work, "signed"))
        pairs["uninstall.exe"] = (uninstaller(unsigned_dir, wrapper, work, "unsigned"),
                                  uninstaller(signed_dir, wrapper, work, "signed", sim))
        (setup,) = glob.glob(os.path.join(signed_dir, "*-setup.exe"))
        pairs["setup.exe"] = (None, setup)
        for name, (unsigned, signed) in pairs.items():
            before = len(problems)
            ok, said = verifies(signed, ca)
            if not ok:
                problems.append(f"{name}: the signature does not verify:\n{said}")
            if verifies(one_byte_changed(signed, work), ca)[0]:
                problems.append(f"{name}: a copy with one byte changed still verifies")
            if unsigned is None:
                continue
            if verifies(unsigned, ca)[0]:
                problems.append(f"{name}: the unsigned build's file verifies too")
            with open(unsigned, "rb") as f:
                if not same_but_signing(unsigned_bytes(signed, work), f.read()):
                    problems.append(f"{name}: without its signature it differs from the "
                                    "unsigned build's")
            if len(problems) == before:
                    print(f"signed: {name} verifies against the CA, one byte changed does not, "
                      "and without its signature it is the unsigned build's")
        if problems:
            raise Failure("\n".join(problems))
        print("signed: setup.exe verifies against the CA, one byte changed does not")
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

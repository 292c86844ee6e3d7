#!/usr/bin/env python3
"""The deb-src entries the Windows command adds, for every way a Debian 12 writes its apt sources.

For each layout (deb822 .sources with a key file or a key written inline, the one-line
sources.list of debootstrap, .list files with a signed-by option), apt itself is asked, in a
configuration of its own that reads only the test's folder: it reads the sources with the added
twins without a conflict, and lists one source index for each archive, suite and component that
the binary entries name, and none for archives that are not Debian's.

Usage: deb_src_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" else os.getcwd()
DEB_SRC = os.path.join(SOURCE, "tools", "windows", "deb_src.py")

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
INLINE_KEY = """Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZa0AAAAWCSsGAQQB2kcPAQEHQPl3k7d3n2bA1zZr8GqC0AAAAAAAAAAAAAAAAAAAAAAA
 =AAAA
 -----END PGP PUBLIC KEY BLOCK-----"""

# name, {file in etc/apt: text}, the source indices apt must then list (URI, suite, component)
LAYOUTS = [
    ("deb822 with a key file, as Debian 12's installer writes it", {
        "sources.list.d/debian.sources": f"""Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: {KEYRING}

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: {KEYRING}
"""}, [("http://deb.debian.org/debian/", "bookworm", "contrib"),
       ("http://deb.debian.org/debian/", "bookworm", "main"),
       ("http://deb.debian.org/debian/", "bookworm-updates", "contrib"),
       ("http://deb.debian.org/debian/", "bookworm-updates", "main"),
       ("http://deb.debian.org/debian-security/", "bookworm-security", "main")]),
    ("deb822 with the key written inline", {
        "sources.list.d/debian.sources": f"""# the archive
Types: deb
URIs: http://mirror.example/debian
Suites: bookworm
Components: main
{INLINE_KEY}
"""}, [("http://mirror.example/debian/", "bookworm", "main")]),
    ("one-line sources.list, as debootstrap leaves it", {
        "sources.list": "deb http://deb.debian.org/debian bookworm main\n"},
     [("http://deb.debian.org/debian/", "bookworm", "main")]),
    ("one-line .list files with a signed-by option, beside another vendor's archive", {
        "sources.list": "",
        "sources.list.d/debian.list":
            f"# mirror\ndeb [arch=amd64 signed-by={KEYRING}] http://ftp.example/debian "
            "bookworm main non-free-firmware\n",
        "sources.list.d/vendor.list": "deb http://vendor.example/apt stable main\n"},
     [("http://ftp.example/debian/", "bookworm", "main"),
      ("http://ftp.example/debian/", "bookworm", "non-free-firmware")]),
]


class DebSrc(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zantro-deb-src.")
        self.addCleanup(shutil.rmtree, self.dir)

    def apt(self, etc, *args):
        """apt-get reading only `etc`, with Release files that name Debian as the origin."""
        state = os.path.join(self.dir, "state")
        options = ["-o", f"Dir::Etc={etc}", "-o", f"Dir::State={state}",
                   "-o", f"Dir::State::Lists={state}/lists", "-o", f"Dir::Cache={state}/cache",
                   "-o", "Dir::Etc::preferences=/dev/null", "-o", "Dir::Etc::preferencesparts=-",
                   "-o", "APT::Get::List-Cleanup=false"]
        return subprocess.run(["apt-get", *options, *args], capture_output=True, text=True)

    def lay_out(self, files):
        etc = os.path.join(self.dir, "etc")
        shutil.rmtree(etc, ignore_errors=True)
        os.makedirs(os.path.join(etc, "sources.list.d"))
        os.makedirs(os.path.join(etc, "apt.conf.d"))
        open(os.path.join(etc, "sources.list"), "w").close()
        for name, text in files.items():
            with open(os.path.join(etc, name), "w", encoding="utf-8") as f:
                f.write(text)
        return etc

    def fake_release_files(self, etc):
        """What an update would fetch: a Release per suite (Debian's for Debian's archives) and
        an empty Packages index per target, which is all apt lists a target by."""
        listing = self.apt(etc, "-o", "APT::Get::IndexTargets::ReleaseInfo=false", "indextargets",
                           "--format", "$(FILENAME) $(SITE) $(RELEASE)", "Created-By: Packages")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        lists = os.path.join(self.dir, "state", "lists")
        os.makedirs(lists, exist_ok=True)
        for line in set(listing.stdout.split("\n")) - {""}:
            index, site, suite = line.split()
            open(index, "w").close()
            prefix = site.split("://", 1)[1].rstrip("/").replace("/", "_")
            origin = "Vendor" if "vendor" in site else "Debian"
            with open(os.path.join(lists, f"{prefix}_dists_{suite}_Release"), "w") as f:
                f.write(f"Origin: {origin}\nLabel: {origin}\nSuite: {suite}\nCodename: {suite}\n")

    def test_every_layout_gets_twins_apt_accepts(self):
        for name, files, wanted in LAYOUTS:
            with self.subTest(name):
                etc = self.lay_out(files)
                self.fake_release_files(etc)
                targets = self.apt(etc, "indextargets", "Created-By: Packages", "Origin: Debian")
                self.assertEqual(targets.returncode, 0, targets.stderr)
                made = subprocess.run([sys.executable, DEB_SRC], input=targets.stdout,
                                      capture_output=True, text=True)
                self.assertEqual(made.returncode, 0, made.stderr)
                with open(os.path.join(etc, "sources.list.d", "zantro-deb-src.sources"),
                          "w") as f:
                    f.write(made.stdout)
                listed = self.apt(etc, "-o", "APT::Get::IndexTargets::ReleaseInfo=false",
                                  "indextargets", "--format",
                                  "$(REPO_URI) $(RELEASE) $(COMPONENT)", "Created-By: Sources")
                self.assertEqual(listed.returncode, 0, listed.stderr + made.stdout)
                self.assertNotIn("Conflicting", listed.stderr)
                found = sorted(tuple(line.split()) for line in listed.stdout.splitlines())
                self.assertEqual(found, sorted(wanted), made.stdout)

    def test_no_debian_archive_gives_nothing(self):
        etc = self.lay_out({"sources.list": "deb http://vendor.example/apt stable main\n"})
        self.fake_release_files(etc)
        targets = self.apt(etc, "indextargets", "Created-By: Packages", "Origin: Debian")
        made = subprocess.run([sys.executable, DEB_SRC], input=targets.stdout,
                              capture_output=True, text=True)
        self.assertEqual((made.returncode, made.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main(verbosity=2)

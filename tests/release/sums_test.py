#!/usr/bin/env python3
"""SHA256SUMS and its signature, as the Windows and package commands write them (tools/sums.sh).

Without a key: SHA256SUMS lists exactly the files named, `sha256sum -c` passes in their folder,
and a signature left from an earlier run is gone. With a throwaway key made here: SHA256SUMS.asc
verifies with `gpg --verify` and with the key's public part alone (gpgv), as a user checks it. A
file changed after the sums, or sums changed after signing, fail those checks; a key that is no
fingerprint, or that the keyring lacks, stops the command before it signs anything.

Usage: sums_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if __name__ == "__main__" else os.getcwd()
SUMS = os.path.join(SOURCE, "tools", "sums.sh")
FILES = {"zantro_1.0.0_amd64.deb": b"!<arch>\n", "zantro-1.0.0-setup.exe": b"MZ setup",
         "zantro-1.0.0-windows-x64.spdx.json": b"{}\n"}


def run(*args, cwd=None, env=None):
    return subprocess.run(list(args), capture_output=True, text=True, cwd=cwd,
                          env=dict(os.environ, **(env or {})))


class Sums(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zantro-sums.")
        # A short path: gpg-agent's socket lives in the home folder when no /run/user is there.
        cls.gnupg = os.path.join(cls.tmp, "g")
        os.mkdir(cls.gnupg, 0o700)
        cls.env = {"GNUPGHOME": cls.gnupg}
        made = run("gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
                   "Zantro release (test) <release@zantro.test>", "ed25519", "sign", "1d",
                   env=cls.env)
        assert made.returncode == 0, made.stderr
        listing = run("gpg", "--batch", "--with-colons", "--list-keys", env=cls.env).stdout
        cls.key = next(line.split(":")[9] for line in listing.splitlines()
                       if line.startswith("fpr:"))
        cls.keyring = os.path.join(cls.tmp, "release-key.gpg")
        exported = run("gpg", "--batch", "--output", cls.keyring, "--export", cls.key, env=cls.env)
        assert exported.returncode == 0, exported.stderr

    @classmethod
    def tearDownClass(cls):
        run("gpgconf", "--kill", "all", env=cls.env)
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        for name, data in FILES.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)

    def sums(self, key=None, files=FILES):
        env = dict(self.env, ZANTRO_SIGNING_KEY=key or "")
        return run("bash", SUMS, self.dir, *files, env=env)

    def path(self, name):
        return os.path.join(self.dir, name)

    def sums_check(self):
        return run("sha256sum", "--strict", "-c", "SHA256SUMS", cwd=self.dir).returncode == 0

    def verified(self):
        return (run("gpg", "--batch", "--verify", "SHA256SUMS.asc", "SHA256SUMS",
                    cwd=self.dir, env=self.env).returncode == 0 and
                run("gpgv", "--keyring", self.keyring, "SHA256SUMS.asc", "SHA256SUMS",
                    cwd=self.dir).returncode == 0)

    def test_unsigned_sums_check_and_list_only_the_files_named(self):
        with open(self.path("unrelated.log"), "w") as f:
            f.write("not an artefact\n")
        result = self.sums()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("SHA256SUMS")) as f:
            listed = [line.split("  ", 1)[1] for line in f.read().splitlines()]
        self.assertEqual(listed, sorted(FILES))
        self.assertTrue(self.sums_check())
        self.assertFalse(os.path.exists(self.path("SHA256SUMS.asc")))

    def test_signed_sums_verify(self):
        result = self.sums(self.key)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.verified())
        self.assertTrue(self.sums_check())
        with open(self.path("SHA256SUMS.asc")) as f:
            self.assertTrue(f.read().startswith("-----BEGIN PGP SIGNATURE-----"))

    def test_changes_after_the_fact_fail(self):
        def artefact_changed():
            with open(self.path("zantro-1.0.0-setup.exe"), "ab") as f:
                f.write(b"\0")
            return not self.sums_check()

        def sums_changed():
            with open(self.path("SHA256SUMS"), "a") as f:
                f.write("0" * 64 + "  other.exe\n")
            return not self.verified()

        for what, plant in (("an artefact changed after the sums", artefact_changed),
                            ("the sums changed after signing", sums_changed)):
            with self.subTest(what):
                self.setUp()
                self.assertEqual(self.sums(self.key).returncode, 0)
                self.assertTrue(plant())

    def test_unsigned_run_removes_an_old_signature(self):
        self.assertEqual(self.sums(self.key).returncode, 0)
        self.assertEqual(self.sums().returncode, 0)
        self.assertFalse(os.path.exists(self.path("SHA256SUMS.asc")))

    def test_refusals(self):
        rows = [
            ("a key id rather than a fingerprint", dict(key=self.key[-16:]), "whole fingerprint"),
            ("a key the keyring lacks", dict(key="0" * 40), "no secret key"),
            ("a file that is not there", dict(files=["missing.zip"]), "no missing.zip"),
            ("a path rather than a name", dict(files=["../x.zip"]), "not paths"),
        ]
        for what, args, message in rows:
            with self.subTest(what):
                self.setUp()
                result = self.sums(**args)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.path("SHA256SUMS.asc")))


if __name__ == "__main__":
    unittest.main(verbosity=2)

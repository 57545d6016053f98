"""scripts/package: the .deb it builds, its fields and file list, lintian's
verdict, and its launcher run from the package unpacked into a scratch
folder (dpkg-deb -x; nothing is installed on the machine)."""

import os
import re
import subprocess
import unittest

import instalado as i

SCRIPT = os.path.join(i.h.ROOT, "scripts", "package")
ARCH = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                      check=True).stdout.strip()


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


class Package(i.LauncherChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        d = i.build_tree_root(cls, "orvela-package-")
        out = subprocess.run([SCRIPT, "-o", os.path.join(d, "out"), "-b", os.path.join(d, "build")],
                             capture_output=True, text=True)
        if out.returncode != 0:
            raise AssertionError("scripts/package failed:\n" + out.stdout + out.stderr)
        cls.deb = out.stdout.splitlines()[-1]
        root = os.path.join(d, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, root], check=True)
        cls.prefix = os.path.join(root, "usr")

    def test_name_and_fields(self):
        self.assertEqual(os.path.basename(self.deb), "orvela_%s_%s.deb" % (i.VERSION, ARCH))
        self.assertEqual([field(self.deb, f) for f in ("Package", "Version", "Architecture")],
                         ["orvela", i.VERSION, ARCH])
        for f in ("Section", "Maintainer", "Description"):
            self.assertNotEqual(field(self.deb, f), "", f)

    def test_depends_are_runtime_libraries_with_both_sdl_implementations(self):
        clauses = [c.strip() for c in field(self.deb, "Depends").split(",")]
        names = [re.sub(r"\([^)]*\)", "", c).split("|") for c in clauses]
        names = [[n.strip() for n in alternatives] for alternatives in names]
        self.assertIn("libc6", [n[0] for n in names])
        for alternatives in names:
            for n in alternatives:
                self.assertFalse(n.endswith("-dev"), clauses)
        sdl = [c for c, n in zip(clauses, names) if "libsdl1.2debian" in n]
        self.assertEqual(len(sdl), 1, clauses)
        self.assertRegex(sdl[0], r"^libsdl1\.2debian \(>= [0-9.]+\) \| libsdl1\.2-compat-shim$")

    def test_the_file_list_is_the_install_tree_under_usr(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
        files = sorted(l.split()[5][len("./usr/"):] for l in listing if not l.startswith("d"))
        self.assertEqual(files, i.expected_files())
        self.assertEqual(i.tree_files(self.prefix), i.expected_files())
        for l in listing:
            self.assertEqual(l.split()[1], "root/root", l)

    def test_lintian_reports_no_errors_or_warnings(self):
        r = subprocess.run(["lintian", "--tag-display-limit", "0", self.deb],
                           capture_output=True, text=True)
        # no warning is accepted either, so a new one is seen at once
        errors = [l for l in r.stdout.splitlines() if l.startswith(("E:", "W:"))]
        self.assertEqual(errors, [], r.stdout)
        print("lintian:", r.stdout.strip() or "nothing to say")


if __name__ == "__main__":
    unittest.main()

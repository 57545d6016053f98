# SPDX-License-Identifier: MIT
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


def base_system_status():
    """The dpkg status of this machine cut down to its required and
    essential packages and everything they depend on."""
    with open("/var/lib/dpkg/status") as f:
        paragraphs = [p for p in f.read().split("\n\n") if p.strip()]
    by_name = {re.search(r"^Package: (\S+)", p, re.M).group(1): p for p in paragraphs}
    provider = {}
    for name, p in by_name.items():
        m = re.search(r"^Provides: (.*)$", p, re.M)
        for virtual in (m.group(1).split(",") if m else []):
            provider.setdefault(virtual.split()[0], name)

    def needs(p):
        for kind in ("Pre-Depends", "Depends"):
            m = re.search(r"^%s: (.*)$" % kind, p, re.M)
            for clause in (m.group(1).split(",") if m else []):
                for alternative in clause.split("|"):
                    n = alternative.split()[0].split(":")[0]
                    if n in by_name or n in provider:
                        yield n if n in by_name else provider[n]
                        break

    keep = {n for n, p in by_name.items()
            if re.search(r"^(Priority: required|Essential: yes)$", p, re.M)}
    todo = list(keep)
    while todo:
        for n in needs(by_name[todo.pop()]):
            if n not in keep:
                keep.add(n)
                todo.append(n)
    return "\n\n".join(by_name[n] for n in sorted(keep)) + "\n"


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

    def test_hints_name_the_readme_the_package_installs(self):
        """The monitor's hints point at the README where the package puts it."""
        readme = "/usr/share/doc/orvela/README.md"
        self.assertTrue(os.path.isfile(os.path.join(self.prefix, os.path.relpath(readme, "/usr"))))
        with open(os.path.join(self.prefix, "lib", "orvela", "orvela"), "rb") as f:
            self.assertIn((" en %s." % readme).encode(), f.read())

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

    def test_depends_resolve_on_a_base_system_with_either_sdl(self):
        # apt's simulation against a status file that holds only this
        # machine's required packages and what they need: none of the
        # build packages, no SDL
        status = os.path.join(i.h.temp_dir(self), "status")
        with open(status, "w") as f:
            f.write(base_system_status())
        cases = {
            "classic SDL 1.2": ([], "libsdl1.2debian", "libsdl1.2-compat-shim"),
            "sdl12-compat": (["libsdl1.2-compat-shim"], "libsdl1.2-compat-shim", "libsdl1.2debian"),
        }
        for name, (extra, wanted, unwanted) in cases.items():
            with self.subTest(name):
                r = subprocess.run(["apt-get", "install", "-s", "-o", "Dir::State::status=" + status,
                                    self.deb] + extra, capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                installed = [l.split()[1] for l in r.stdout.splitlines() if l.startswith("Inst ")]
                self.assertIn("orvela", installed)
                self.assertIn(wanted, installed)
                self.assertNotIn(unwanted, installed)
                self.assertEqual([p for p in installed if p.endswith("-dev")], [])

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

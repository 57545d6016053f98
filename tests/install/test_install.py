"""cmake --install into a scratch DESTDIR: the tree it makes, and the
installed launcher run as a user runs it (instalado.LauncherChecks)."""

import os
import subprocess
import unittest

import instalado as i

BUILD = os.environ.get("ORVELA_BUILD_DIR", "")
SOURCE = i.h.ROOT


class Install(i.LauncherChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        destdir = i.build_tree_root(cls, "orvela-destdir-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=destdir), stdout=subprocess.DEVNULL)
        cls.prefix = os.path.join(destdir, "usr")

    def test_the_tree_holds_the_listed_files_and_nothing_else(self):
        self.assertEqual(i.tree_files(self.prefix), i.expected_files())
        for exe in ("bin/orvela", "bin/orvela-gpx", "lib/orvela/orvela"):
            self.assertTrue(os.access(os.path.join(self.prefix, exe), os.X_OK), exe)

    def test_nothing_points_back_into_the_build_or_source_folder(self):
        # the programs keep their debug information, which names the build
        # folder; what matters in them is that they load nothing from it
        programs = ("lib/orvela/orvela", "bin/orvela-gpx")
        for f in i.expected_files():
            path = os.path.join(self.prefix, f)
            if f.endswith((".gz", ".png", ".jpg", ".ttf")) or f in programs:
                continue
            with open(path, "rb") as t:
                text = t.read()
            for folder in (BUILD, SOURCE):
                self.assertFalse(os.fsencode(os.path.realpath(folder)) in text, (f, folder))
        for f in programs:
            dynamic = subprocess.run(["readelf", "-d", os.path.join(self.prefix, f)],
                                     capture_output=True, text=True, check=True).stdout
            self.assertNotIn("RPATH", dynamic, f)
            self.assertNotIn("RUNPATH", dynamic, f)

    def test_man_shows_the_english_and_the_spanish_page(self):
        cases = {"en": ([], "NAME", "EXIT STATUS"), "es": (["-L", "es"], "NOMBRE", "ESTADO DE SALIDA")}
        for name, (options, first, section) in cases.items():
            with self.subTest(name):
                r = subprocess.run(["man"] + options + ["orvela"], capture_output=True, text=True,
                                   env=dict(os.environ, MANPATH=os.path.join(self.prefix, "share", "man"),
                                            MANPAGER="cat", PAGER="cat", MANWIDTH="80",
                                            LANG="C.UTF-8"))
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = [l.strip() for l in r.stdout.splitlines()]
                self.assertIn(first, lines)
                self.assertIn(section, lines)
                self.assertIn("orvela " + i.VERSION, r.stdout)


if __name__ == "__main__":
    unittest.main()

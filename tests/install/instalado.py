# SPDX-License-Identifier: MIT
"""Checks of an installed orvela tree (from cmake --install or from the
unpacked Debian package): the files it holds, and the launcher bin/orvela run
as a user would run it, with HOME in a scratch folder, under Xvfb, on a
pseudo-terminal fed by the simulated receiver."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

import harness as h  # noqa: E402

VERSION = os.environ.get("ORVELA_VERSION", "")
EXPECTED = os.path.join(HERE, "expected-files.txt")
DATA_FILES = ("orvela1.png", "orvela2.jpg", "tarvo.ttf")
RECORD = "12:35:19  48 07.0380'N 011 31.0000'E"
DEFAULT_DEVICE = "/dev/ttyUSB0"   # the program's own default port
USAGE = "Uso: orvela [--velocidad VELOCIDAD] [--emisor EMISOR] [--graba FICHERO] [DISPOSITIVO]\n"


def expected_files():
    """The files and links of the installed tree, relative to its prefix."""
    with open(EXPECTED) as f:
        return sorted(l.strip() for l in f if l.strip() and not l.startswith("#"))


def tree_files(prefix):
    """Every file and link under prefix, relative to it."""
    found = []
    for top, dirs, files in os.walk(prefix):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(top, d))]:
            found.append(os.path.relpath(os.path.join(top, name), prefix))
    return sorted(found)


def one_fix_capture(test):
    """A capture of one complete GGA sentence, for gpsim to repeat."""
    path = os.path.join(h.temp_dir(test), "one-fix.nmea")
    with open(path, "wb") as f:
        f.write(h.COMPLETE + b"\r\n")
    return path


class LauncherChecks:
    """Mixed into a TestCase whose setUpClass sets cls.prefix to an installed
    tree (PREFIX/bin/orvela and the rest)."""

    prefix = None

    def setUp(self):
        self.home = h.temp_dir(self, "orvela-home-")
        self.elsewhere = h.temp_dir(self, "orvela-cwd-")
        self.env = {"HOME": self.home, "XDG_DATA_HOME": "", "XDG_CONFIG_HOME": ""}
        self.monitors = []

    def tearDown(self):
        for m in self.monitors:
            m.stop()

    def launcher(self, prefix=None):
        return os.path.join(prefix or self.prefix, "bin", "orvela")

    def data_folder(self):
        return os.path.join(self.home, ".local", "share", "orvela")

    def log(self):
        with open(os.path.join(self.data_folder(), "gpsreg.txt"), "rb") as f:
            return f.read().decode("latin-1")

    def gpsim(self):
        """The simulated receiver repeating one fix twice a second; its pty path."""
        p, path = h.gpsim(one_fix_capture(self), "--loop", "--rate", "2")
        self.addCleanup(h.end_gpsim, p)
        self.assertTrue(path.startswith("/dev/pts/"), path)
        return path

    def start(self, args, cwd=None, env=None):
        m = h.Monitor(args=args, cwd=cwd or self.elsewhere, program=self.launcher(),
                      env=dict(self.env, **(env or {})))
        self.monitors.append(m)
        return m

    def run_launcher(self, args, env=None, prefix=None, display=True):
        e = dict(os.environ, **self.env)
        e.update(env or {})
        if not display:
            e.pop("DISPLAY", None)
        return subprocess.run([self.launcher(prefix)] + args, cwd=self.elsewhere, env=e,
                              capture_output=True, text=True, timeout=20,
                              stdin=subprocess.DEVNULL)

    def end_with_escape(self, m):
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)

    def test_window_shows_the_fix_and_the_log_is_in_the_data_folder(self):
        device = self.gpsim()
        m = self.start([device])
        m.wait_line(RECORD.split("  ")[1])
        h.settle()
        tmp = h.temp_dir(self)
        ref = h.paint_reference(os.path.join(tmp, "ref.bmp"), device, lines=[h.COMPLETE])
        shot = m.screenshot(os.path.join(tmp, "shot.png"))
        self.assertEqual(h.pixels_differing(shot, ref), 0)
        self.assertEqual(m.output()[:4], [os.path.join(os.path.realpath(self.prefix), "lib",
                                                       "orvela", "orvela"),
                                          device, "Monitorizar GPS " + device, "MODO LINUX"])
        self.end_with_escape(m)
        log = self.log()
        self.assertTrue(log.startswith("\nFECHA "), log)
        self.assertIn("\n\n" + RECORD + "\n", log)
        # the data files are links into the installed tree; nothing went to the
        # folder it was started from
        for f in DATA_FILES:
            self.assertEqual(os.readlink(os.path.join(self.data_folder(), f)),
                             os.path.join(os.path.realpath(self.prefix), "share", "orvela", f))
        self.assertEqual(os.listdir(self.elsewhere), [])

    def test_a_ublox_and_a_bu353_show_their_fixes_with_auto_and_todos(self):
        receivers = {
            # name: (gpsim options, the speed it must be found at)
            "u-blox, 9600 baud, GN talker": (["--baud", "9600", "--talker", "GN"], 9600),
            "BU-353, 4800 baud, GP talker": (["--baud", "4800"], 4800),
        }
        for name, (options, baud) in receivers.items():
            with self.subTest(name):
                p, device = h.gpsim(one_fix_capture(self), "--loop", "--rate", "2", *options)
                self.addCleanup(h.end_gpsim, p)
                m = self.start(["--velocidad", "auto", "--emisor", "todos", device])
                m.wait_line(RECORD.split("  ")[1], timeout=20)
                m.wait_error("Receptor a %d baudios: %s" % (baud, device))
                self.end_with_escape(m)
                self.assertIn("\n" + RECORD + "\n", self.log())

    def test_with_no_setting_a_ublox_a_bu353_and_a_quectel_show_their_fixes(self):
        receivers = {
            # name: (gpsim options, launcher options around the device, speed found, or
            #        None when the speed is set and not hunted for)
            "u-blox, 9600 baud, GN talker": (["--baud", "9600", "--talker", "GN"], [], [], 9600),
            "BU-353, 4800 baud, GP talker": (["--baud", "4800"], [], [], 4800),
            "Quectel, 115200 baud, GN talker": (["--baud", "115200", "--talker", "GN"], [], [],
                                                115200),
            "a speed after the device": (["--baud", "4800"], [], ["--velocidad", "4800"], None),
            "the program's own defaults": ([], ["--velocidad", "38400"], ["--emisor", "GP"], None),
        }
        for name, (options, before, after, baud) in receivers.items():
            with self.subTest(name):
                p, device = h.gpsim(one_fix_capture(self), "--loop", "--rate", "2", *options)
                self.addCleanup(h.end_gpsim, p)
                m = self.start(before + [device] + after)
                m.wait_line(RECORD.split("  ")[1], timeout=20)
                if baud:
                    m.wait_error("Receptor a %d baudios: %s" % (baud, device))
                else:
                    self.assertEqual(m.error_output(), [])
                self.assertEqual(m.output()[1:3], [device, "Monitorizar GPS " + device])
                self.end_with_escape(m)
                self.assertIn("\n" + RECORD + "\n", self.log())

    def test_a_second_start_from_another_folder_appends_to_the_same_log(self):
        device = self.gpsim()
        for n, cwd in enumerate((self.elsewhere, h.temp_dir(self, "orvela-cwd2-")), 1):
            m = self.start([device], cwd=cwd)
            m.wait_line(RECORD.split("  ")[1])
            self.end_with_escape(m)
            log = self.log()
            self.assertEqual(log.count("FECHA "), n, log)
            self.assertEqual(log.count(RECORD), n, log)
            self.assertFalse(os.path.exists(os.path.join(cwd, "gpsreg.txt")))

    def test_the_configured_device_is_used_with_no_argument(self):
        # a launcher that failed to pass the device on would have the program
        # open its default, which must not be a real port
        if os.path.exists(DEFAULT_DEVICE):
            self.skipTest("%s exists on this machine" % DEFAULT_DEVICE)
        device = self.gpsim()
        other = h.temp_dir(self, "orvela-xdg-")
        cases = {
            "~/.config": ({}, os.path.join(self.home, ".config")),
            "XDG_CONFIG_HOME": ({"XDG_CONFIG_HOME": other}, other),
            "relative XDG_CONFIG_HOME is ignored": ({"XDG_CONFIG_HOME": "rel"},
                                                    os.path.join(self.home, ".config")),
        }
        for name, (env, base) in cases.items():
            with self.subTest(name):
                os.makedirs(os.path.join(base, "orvela"), exist_ok=True)
                conf = os.path.join(base, "orvela", "dispositivo")
                with open(conf, "w") as f:
                    f.write(device + "\n")
                m = self.start([], env=env)
                m.wait_line(RECORD.split("  ")[1])
                self.assertEqual(m.output()[1:3], [device, "Monitorizar GPS " + device])
                self.end_with_escape(m)
                os.remove(conf)

    def test_help_and_version_answer_without_a_window(self):
        r = self.run_launcher(["--version"], display=False)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "orvela %s\n" % VERSION, ""))
        xdg = h.temp_dir(self, "orvela-xdg-")
        cases = {
            "defaults": ({}, os.path.join(self.home, ".local", "share"),
                         os.path.join(self.home, ".config")),
            "XDG folders": ({"XDG_DATA_HOME": xdg + "/d", "XDG_CONFIG_HOME": xdg + "/c"},
                            xdg + "/d", xdg + "/c"),
        }
        for name, (env, data, config) in cases.items():
            with self.subTest(name):
                r = self.run_launcher(["--help"], env=env, display=False)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertTrue(r.stdout.startswith(USAGE), r.stdout)
                for path in (os.path.join(data, "orvela", "gpsreg.txt"),
                             os.path.join(config, "orvela", "dispositivo"),
                             os.path.join(config, "orvela", "orvela.conf"),
                             os.path.join(os.path.realpath(self.prefix), "share", "orvela")):
                    self.assertIn(path, r.stdout)
                # answering made no folder
                self.assertFalse(os.path.exists(os.path.join(data, "orvela")))

    def test_h_is_help(self):
        self.assertEqual(self.run_launcher(["-h"]).stdout, self.run_launcher(["--help"]).stdout)
        self.assertTrue(self.run_launcher(["-h"]).stdout.startswith(USAGE))

    def test_other_arguments_and_the_exit_status_pass_through(self):
        r = self.run_launcher(["--", "--verbose"])
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stdout.splitlines()[1:],
                         ["--verbose", "Monitorizar GPS --verbose", "Error puerto de comunicaciones"])

    def test_a_relative_file_device_is_replayed_from_a_folder_named_with_question_marks(self):
        folder = os.path.join(self.elsewhere, "a?b%c d")
        os.mkdir(folder)
        with open(os.path.join(folder, "x.nmea"), "wb") as f:
            f.write(h.COMPLETE + b"\r\n")
        m = self.start(["FILE://x.nmea?ritmo=10"], cwd=folder)
        device = m.output()[1]
        self.assertEqual(device, "file://" + self.elsewhere + "/a%3Fb%25c d/x.nmea?ritmo=10")
        m.wait_line(RECORD.split("  ")[1])
        m.wait_error("Receptor desconectado: " + device)
        self.end_with_escape(m)

    def test_the_log_and_the_file_replayed_are_refused_as_recordings(self):
        replayed = os.path.join(self.elsewhere, "s.nmea")
        with open(replayed, "wb") as f:
            f.write(h.COMPLETE + b"\r\n")
        log = os.path.join(self.data_folder(), "gpsreg.txt")
        cases = [
            # --graba FICHERO, DEVICE, why
            (log, "file://s.nmea", "es el registro de posiciones"),
            ("s.nmea", "file://s.nmea", "es el fichero que se lee"),
            ("s.nmea", "file://localhost" + replayed.replace(" ", "%20"), "es el fichero que se lee"),
        ]
        for recording, device, why in cases:
            with self.subTest(recording=recording, device=device):
                r = self.run_launcher(["--graba", recording, device])
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertEqual(r.stderr.splitlines(), ["No se puede grabar en %s: %s"
                                                         % (os.path.join(self.elsewhere, recording), why)])
                self.assertEqual(self.log(), "")
                with open(replayed, "rb") as f:
                    self.assertEqual(f.read(), h.COMPLETE + b"\r\n")

    def test_a_moved_tree_is_linked_anew_and_a_missing_data_file_gives_the_programs_error(self):
        moved = os.path.join(h.temp_dir(self, "orvela-moved-"), "prefix")
        shutil.copytree(self.prefix, moved, symlinks=True)
        r = self.run_launcher(["/nonexistent/port"], prefix=moved)
        self.assertEqual(r.returncode, 255)
        for f in DATA_FILES:
            self.assertEqual(os.readlink(os.path.join(self.data_folder(), f)),
                             os.path.join(moved, "share", "orvela", f))
        cases = {
            "orvela2.jpg": (1, "Error al cargar orvela2.jpg"),
            "orvela1.png": (1, "Error al cargar orvela1.png"),
            "tarvo.ttf": (2, "Error cargando Font"),
        }
        for name, (status, message) in cases.items():
            with self.subTest(name):
                data = os.path.join(moved, "share", "orvela", name)
                os.rename(data, data + ".away")
                pty = h.Pty()
                self.addCleanup(pty.close)
                r = self.run_launcher([pty.path], prefix=moved)
                os.rename(data + ".away", data)
                self.assertEqual(r.returncode, status, r.stdout)
                self.assertEqual(r.stdout.splitlines()[-1], message)


def build_tree_root(test_class, prefix_parent):
    """The folder that cleanup removes for a class's installed tree."""
    d = tempfile.mkdtemp(prefix=prefix_parent)
    test_class.addClassCleanup(shutil.rmtree, d, True)
    return d

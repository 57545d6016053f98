# SPDX-License-Identifier: MIT
"""cmake --install into a scratch DESTDIR: the tree it makes, and the
installed launcher run as a user runs it (instalado.LauncherChecks)."""

import grp
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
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
        for exe in ("bin/orvela", "bin/orvela-gpx", "lib/orvela/orvela", "lib/orvela/orvela-notificador"):
            self.assertTrue(os.access(os.path.join(self.prefix, exe), os.X_OK), exe)

    def test_nothing_points_back_into_the_build_or_source_folder(self):
        # the programs keep their debug information, which names the build
        # folder; what matters in them is that they load nothing from it
        programs = ("lib/orvela/orvela", "lib/orvela/orvela-notificador", "bin/orvela-gpx")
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


# A stand-in for the program in a copy of the installed tree: it prints, as
# JSON, what the launcher handed it (arguments, folder, environment).
STAND_IN = """#!/usr/bin/env python3
import json, os, sys
print(json.dumps({"args": sys.argv[1:], "cwd": os.getcwd(), "env": dict(os.environ),
                  "fds": {n: os.readlink("/proc/self/fd/%d" % n) for n in (0, 2)}}))
"""
SPEEDS = "4800 9600 19200 38400 57600 115200 230400 auto"
TALKERS = "GP todos"
USAGE_STATUS = 64
IN_THE_WAY_STATUS = 73


class Launcher(unittest.TestCase):
    """The launcher's own decisions: settings, device, folders, display. Most
    run it on a copy of the tree whose program only reports what it got."""

    @classmethod
    def setUpClass(cls):
        root = i.build_tree_root(cls, "orvela-launcher-")
        os.chmod(root, 0o755)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=os.path.join(root, "real")),
                       stdout=subprocess.DEVNULL)
        cls.real = os.path.join(root, "real", "usr")
        cls.stand_in = os.path.join(root, "stand-in", "usr")
        shutil.copytree(cls.real, cls.stand_in, symlinks=True)
        program = os.path.join(cls.stand_in, "lib", "orvela", "orvela")
        with open(program, "w") as f:
            f.write(STAND_IN)
        os.chmod(program, 0o755)
        for top, dirs, _ in os.walk(root):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)

    def setUp(self):
        self.home = i.h.temp_dir(self, "orvela-home-")
        self.cwd = i.h.temp_dir(self, "orvela-cwd-")
        self.dev = i.h.temp_dir(self, "orvela-dev-")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME="", XDG_CONFIG_HOME="",
                        ORVELA_DEV=self.dev)
        for v in ("SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "ORVELA_VELOCIDAD", "ORVELA_EMISOR"):
            self.env.pop(v, None)

    def launch(self, args, env=None, tree=None, unset=(), cwd=None, **kw):
        e = dict(self.env, **(env or {}))
        for v in unset:
            e.pop(v, None)
        return subprocess.run([os.path.join(tree or self.stand_in, "bin", "orvela")] + args,
                              cwd=cwd or self.cwd, env=e, capture_output=True, text=True, timeout=20,
                              stdin=subprocess.DEVNULL, **kw)

    def handed(self, args, **kw):
        """What the stand-in program got from the launcher; the launcher said nothing."""
        r = self.launch(args, **kw)
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        return json.loads(r.stdout)

    def refused(self, args, status, *words, **kw):
        """The launcher ended with status and one line holding words; no program ran."""
        r = self.launch(args, **kw)
        self.assertEqual((r.returncode, r.stdout), (status, ""), r.stderr)
        lines = r.stderr.splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        for w in words:
            self.assertIn(w, lines[0])
        return lines[0]

    def config(self, name, text):
        d = os.path.join(self.home, ".config", "orvela")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, name)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def data_folder(self):
        return os.path.join(self.home, ".local", "share", "orvela")

    def test_settings_reach_the_program_options_beating_the_file(self):
        conf = "# mine\nvelocidad = 9600\nemisor=todos   # u-blox\r\ndispositivo= /dev/gps-conf\n"
        conf_path = os.path.join(self.home, ".config", "orvela", "orvela.conf")
        old_path = os.path.join(self.home, ".config", "orvela", "dispositivo")
        usb0 = self.dev + "/ttyUSB0"
        cases = {
            # name: (orvela.conf, dispositivo file, args,
            #        (args handed, speed, talker, the file the device came from))
            "nothing set: the launcher's defaults": (None, None, [],
                                                     ([usb0], "auto", "todos", None)),
            "options": (None, None, ["--velocidad", "4800", "--emisor", "todos", "/dev/x"],
                        (["/dev/x"], "4800", "todos", None)),
            "--opt=VALUE": (None, None, ["--velocidad=auto", "--emisor=GP"],
                            ([usb0], "auto", "GP", None)),
            "the program's own defaults, asked for": (
                None, None, ["--velocidad", "38400", "--emisor", "GP"],
                ([usb0], "38400", "GP", None)),
            "options after the device": (None, None, ["/dev/ttyACM0", "--velocidad", "4800"],
                                         (["/dev/ttyACM0"], "4800", "todos", None)),
            "options on both sides": (None, None, ["--emisor", "GP", "/dev/x", "--velocidad=9600"],
                                      (["/dev/x"], "9600", "GP", None)),
            "-- ends the options": (None, None, ["--velocidad", "4800", "--", "--emisor"],
                                    (["--emisor"], "4800", "todos", None)),
            "the file": (conf, None, [], (["/dev/gps-conf"], "9600", "todos", conf_path)),
            "options beat the file": (conf, None, ["--velocidad", "115200", "/dev/y"],
                                      (["/dev/y"], "115200", "todos", None)),
            "the file asks for the program's own defaults": (
                "velocidad = 38400\nemisor = GP\n", None, ["/dev/x"],
                (["/dev/x"], "38400", "GP", None)),
            "a byte order mark before the first key": (
                "\ufeffvelocidad = 4800\n", None, ["/dev/x"], (["/dev/x"], "4800", "todos", None)),
            "# inside a value is no comment": (
                "dispositivo = tcp://h:1#x\n", None, [], (["tcp://h:1#x"], "auto", "todos", conf_path)),
            "# after a blank is one": (
                "dispositivo = /dev/g #x\nvelocidad = 4800\t# BU-353\n", None, [],
                (["/dev/g"], "4800", "todos", conf_path)),
            "the old device file": (None, "/dev/ttyUSB3\r\n", [],
                                    (["/dev/ttyUSB3"], "auto", "todos", old_path)),
            "orvela.conf beats the old file": (conf, "/dev/ttyUSB3\n", [],
                                               (["/dev/gps-conf"], "9600", "todos", conf_path)),
            "the old file with a conf that names no device": (
                "velocidad = 4800\n", "/dev/ttyUSB3\n", [],
                (["/dev/ttyUSB3"], "4800", "todos", old_path)),
            "sources pass untouched": (None, None, ["gpsd://localhost:2947"],
                                       (["gpsd://localhost:2947"], "auto", "todos", None)),
            "a device with shell characters": (None, None, ["/tmp/$(touch x); `id` *"],
                                               (["/tmp/$(touch x); `id` *"], "auto", "todos", None)),
        }
        for name, (text, old, args, (want_args, speed, talker, source)) in cases.items():
            with self.subTest(name):
                for f, t in (("orvela.conf", text), ("dispositivo", old)):
                    path = os.path.join(self.home, ".config", "orvela", f)
                    if t is None:
                        if os.path.exists(path):
                            os.remove(path)
                    else:
                        self.config(f, t)
                got = self.handed(args, env={"CDPATH": self.cwd, "ORVELA_DISPOSITIVO_DE": "/x"})
                self.assertEqual(got["args"], want_args)
                self.assertEqual(got["env"].get("ORVELA_VELOCIDAD"), speed)
                self.assertEqual(got["env"].get("ORVELA_EMISOR"), talker)
                self.assertEqual(got["env"].get("ORVELA_DISPOSITIVO_DE"), source)
                self.assertEqual(got["cwd"], self.data_folder())
                self.assertEqual(os.listdir(self.cwd), [])
                self.assertEqual(sorted(os.listdir(self.data_folder())), sorted(i.DATA_FILES))

    def test_help_and_version_answer_wherever_they_stand(self):
        for args in (["/dev/x", "--version"], ["--emisor", "GP", "--version", "/dev/x"]):
            with self.subTest(" ".join(args)):
                r = self.launch(args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "orvela %s\n" % i.VERSION, ""))
        r = self.launch(["/dev/x", "--help"])
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith(i.USAGE), r.stdout)
    def test_graba_and_a_file_device_reach_the_program_as_absolute_paths(self):
        cases = [
            # args, ORVELA_GRABA handed, args handed
            (["--graba", "sesion.nmea", "/dev/x"], self.cwd + "/sesion.nmea", ["/dev/x"]),
            (["--velocidad", "4800", "--graba=/tmp/a b.nmea"], "/tmp/a b.nmea", [self.dev + "/ttyUSB0"]),
            (["file://sesion.nmea?ritmo=10"], None, ["file://%s/sesion.nmea?ritmo=10" % self.cwd]),
            (["--graba", "otra.nmea", "file:///tmp/s.nmea"], self.cwd + "/otra.nmea",
             ["file:///tmp/s.nmea"]),
        ]
        for args, recording, want_args in cases:
            with self.subTest(args):
                got = self.handed(args)
                self.assertEqual(got["env"].get("ORVELA_GRABA"), recording)
                self.assertEqual(got["args"], want_args)
        self.refused(["--graba"], USAGE_STATUS, "--graba")

    def test_a_file_device_of_any_case_from_this_machine_or_a_folder_with_question_marks(self):
        odd = os.path.join(self.cwd, "a?b%c")
        os.mkdir(odd)
        escaped = self.cwd + "/a%3Fb%25c"
        cases = [
            # args, folder started in, args handed
            (["FILE://x.nmea"], self.cwd, ["file://%s/x.nmea" % self.cwd]),
            (["file://localhost/tmp/s.nmea"], self.cwd, ["file://localhost/tmp/s.nmea"]),
            (["File://LOCALHOST/tmp/s.nmea?ritmo=2"], self.cwd, ["File://LOCALHOST/tmp/s.nmea?ritmo=2"]),
            (["file://localhostx.nmea"], self.cwd, ["file://%s/localhostx.nmea" % self.cwd]),
            (["file://x.nmea?ritmo=10"], odd, ["file://%s/x.nmea?ritmo=10" % escaped]),
            (["file://sub/x%20y.nmea"], odd, ["file://%s/sub/x%%20y.nmea" % escaped]),
        ]
        for args, cwd, want_args in cases:
            with self.subTest(args=args, cwd=cwd):
                self.assertEqual(self.handed(args, cwd=cwd)["args"], want_args)

    def test_unknown_options_are_named_and_graba_says_what_it_lacks(self):
        for args, option in ((["--foo"], "--foo"), (["--grava", "x.nmea"], "--grava"),
                             (["/dev/x", "-v"], "-v"), (["--velocidad", "4800", "--verbose"], "--verbose")):
            with self.subTest(args):
                self.assertIn("«%s»" % option, self.refused(args, USAGE_STATUS, "opción desconocida"))
        for args in (["--graba="], ["--graba"], ["--graba", ""], ["/dev/x", "--graba"],
                     ["--graba", "--velocidad", "4800"]):
            with self.subTest(args):
                self.refused(args, USAGE_STATUS, "--graba necesita el fichero donde grabar")
        # after "--" every word is the device, and a lone "-" is one
        self.assertEqual(self.handed(["--velocidad", "4800", "--", "--foo"])["args"], ["--foo"])
        self.assertEqual(self.handed(["-"])["args"], ["-"])
        self.assertEqual(self.handed(["--graba", "./-x", "/dev/x"])["env"]["ORVELA_GRABA"],
                         self.cwd + "/./-x")

    def test_a_recording_link_of_another_user_is_not_followed(self):
        target = os.path.join(i.h.temp_dir(self), "victim")
        with open(target, "w") as f:
            f.write("secret\n")
        link = os.path.join(self.cwd, "sesion.nmea")
        os.symlink(target, link)
        # the user's own link is followed
        self.assertEqual(self.handed(["--graba", "sesion.nmea", "/dev/x"])["env"]["ORVELA_GRABA"], link)
        if os.geteuid() != 0:
            self.skipTest("only root can make a link owned by another user")
        os.lchown(link, 4242, 4242)
        self.refused(["--graba", "sesion.nmea", "/dev/x"], IN_THE_WAY_STATUS, link, "otro usuario")
        self.refused(["--graba", "sesion.nmea", "/dev/x"], IN_THE_WAY_STATUS, link, "otro usuario",
                     tree=self.real)
        with open(target) as f:
            self.assertEqual(f.read(), "secret\n")

    def test_bad_settings_end_with_the_usage_status_before_the_program(self):
        cases = {
            # name: (args, orvela.conf, words of the line)
            "speed option": (["--velocidad", "1200", "/dev/x"], None,
                             ["--velocidad", "«1200»", "velocidad", SPEEDS]),
            "speed option with =": (["--velocidad=fast"], None, ["«fast»", SPEEDS]),
            "talker option": (["--emisor", "GN"], None, ["--emisor", "«GN»", "emisor", TALKERS]),
            "an option without its value": (["--emisor"], None, ["--emisor", TALKERS]),
            "speed in the file": ([], "velocidad = 38401\n", ["orvela.conf", "«38401»", SPEEDS]),
            "talker in the file": ([], "emisor = gn\n", ["orvela.conf", "«gn»", TALKERS]),
            "an unknown key": ([], "speed = 9600\n", ["orvela.conf:1", "«speed»",
                                                      "dispositivo velocidad emisor"]),
            "a line without =": ([], "\n# x\nvelocidad 9600\n", ["orvela.conf:3", "«velocidad 9600»"]),
            "a bad option after the device": (["/dev/x", "--velocidad", "1200"], None,
                                              ["--velocidad", "«1200»", SPEEDS]),
            "two devices": (["/dev/ttyACM0", "/dev/ttyUSB1"], None,
                            ["«/dev/ttyACM0»", "«/dev/ttyUSB1»"]),
            "two devices around an option": (["/dev/a", "--emisor", "GP", "/dev/b"], None,
                                             ["«/dev/a»", "«/dev/b»"]),
            "two devices after --": (["--", "/dev/a", "--velocidad"], None,
                                     ["«/dev/a»", "«--velocidad»"]),
            "a speed of two words": (["--velocidad", "4800 9600"], None, ["«4800 9600»", SPEEDS]),
            "a talker of two words": (["--emisor=GP todos"], None, ["«GP todos»", TALKERS]),
            "a speed of two words in the file": ([], "#\nvelocidad = 4800 9600\n",
                                                 ["orvela.conf:2", "«4800 9600»", SPEEDS]),
            "a key of two words": ([], "dispositivo velocidad = auto\n",
                                   ["orvela.conf:1", "«dispositivo velocidad»"]),
        }
        for name, (args, text, words) in cases.items():
            with self.subTest(name):
                conf = os.path.join(self.home, ".config", "orvela", "orvela.conf")
                if text is None:
                    if os.path.exists(conf):
                        os.remove(conf)
                else:
                    self.config("orvela.conf", text)
                self.refused(args, USAGE_STATUS, *words)
                self.assertFalse(os.path.exists(self.data_folder()))

    def test_its_refusals_reach_the_desktop_only_without_a_terminal(self):
        import pty
        import test_notify
        bus = test_notify.Bus(self)
        env = bus.env()
        line = self.refused(["--velocidad", "1200"], USAGE_STATUS, "«1200»", env=env)
        calls = bus.wait_calls(1)
        self.assertEqual([(c["summary"], c["text"], c["icon"]) for c in calls],
                         [("Monitor de GPS", line, "orvela")])
        # the same refusal with standard error on a terminal: no notification
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        status = subprocess.call([os.path.join(self.stand_in, "bin", "orvela"), "--velocidad", "1200"],
                                 cwd=self.cwd, env=dict(self.env, **env), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=follower, timeout=20)
        os.close(follower)
        self.assertEqual(status, USAGE_STATUS)
        time.sleep(2 * test_notify.BOUND)
        self.assertEqual(len(bus.calls()), 1)

    def test_its_refusals_start_no_bus_on_a_display_without_one(self):
        """notify-send, left to find the session bus itself, starts one with
        dbus-launch on the X display, and that bus a notification daemon:
        both outlive the launcher."""
        import test_notify
        self.assertTrue(os.environ.get("DISPLAY"), "the test's own X server")
        for address in (None, "autolaunch:", ""):
            with self.subTest(address=address):
                mark = "orvela-launcher-no-bus-%d-%d" % (os.getpid(), time.monotonic_ns())

                def marked(pid):
                    with open("/proc/%d/environ" % pid, "rb") as f:
                        return ("ORVELA_TEST_MARK=" + mark).encode() in f.read().split(b"\0")
                self.addCleanup(lambda: [os.kill(p, signal.SIGTERM)
                                         for p, _ in test_notify.processes(marked)])
                home = i.h.temp_dir(self, "orvela-home-")
                env = {"ORVELA_TEST_MARK": mark, "HOME": home}
                if address is not None:
                    env["DBUS_SESSION_BUS_ADDRESS"] = address
                self.refused(["--velocidad", "1200"], USAGE_STATUS, "«1200»", env=env,
                             unset=() if address is not None else ("DBUS_SESSION_BUS_ADDRESS",))
                time.sleep(2 * test_notify.BOUND)
                self.assertEqual(test_notify.processes(marked), [])
                self.assertFalse(os.path.exists(os.path.join(home, ".dbus")))

    def test_its_refusals_reach_the_bus_of_the_runtime_folder(self):
        import test_notify
        bus = test_notify.Bus(self, runtime=True)
        # the folder also by a name that a bus address writes escaped
        odd = os.path.join(i.h.temp_dir(self), "sesión de, ana=1")
        os.symlink(bus.folder, odd)
        for n, folder in enumerate((bus.folder, odd), 1):
            with self.subTest(folder=folder):
                line = self.refused(["--velocidad", "1200"], USAGE_STATUS, "«1200»",
                                    env={"XDG_RUNTIME_DIR": folder},
                                    unset=("DBUS_SESSION_BUS_ADDRESS",))
                calls = bus.wait_calls(n)
                self.assertEqual(len(calls), n)
                self.assertEqual(calls[-1]["text"], line)

    def test_its_notifications_show_markup_as_written(self):
        import test_notify
        bus = test_notify.Bus(self)
        value = """<b>1200</b> & <a href="x">'y'</a>"""
        line = self.refused(["--velocidad", value], USAGE_STATUS, "«%s»" % value, env=bus.env())
        calls = bus.wait_calls(1)
        escaped = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;"}
        self.assertEqual([(c["text"], c["body"]) for c in calls],
                         [(line, "".join(escaped.get(ch, ch) for ch in line))])

    def test_a_settings_file_that_cannot_be_read_is_named(self):
        cases = {
            # name: (file, how to spoil it, words of the line)
            "empty device file": ("dispositivo", lambda p: open(p, "w").close(), ["vacío"]),
            "device file that is a folder": ("dispositivo", os.mkdir, ["carpeta"]),
            "orvela.conf that is a folder": ("orvela.conf", os.mkdir, ["carpeta"]),
            # none of these ends: only a regular file is read
            "orvela.conf that is a FIFO": ("orvela.conf", os.mkfifo, ["no es un fichero normal"]),
            "device file that is a FIFO": ("dispositivo", os.mkfifo, ["no es un fichero normal"]),
            "orvela.conf that is /dev/zero": ("orvela.conf", lambda p: os.symlink("/dev/zero", p),
                                              ["no es un fichero normal"]),
            "device file that is /dev/zero": ("dispositivo", lambda p: os.symlink("/dev/zero", p),
                                              ["no es un fichero normal"]),
            "orvela.conf of 20000 lines": ("orvela.conf", lambda p: self.write(p, "# x\n" * 20000),
                                           ["64 KiB"]),
            "orvela.conf of 1001 lines": ("orvela.conf", lambda p: self.write(p, "\n" * 1001),
                                          ["1000 líneas"]),
            "device file of 1001 lines": ("dispositivo", lambda p: self.write(p, "/dev/x\n" * 1001),
                                          ["1000 líneas"]),
            "orvela.conf past 64 KiB": ("orvela.conf", lambda p: self.write(p, "#" * 65537),
                                        ["64 KiB"]),
        }
        if os.geteuid() != 0:   # root reads a file of mode 000 all the same
            cases["unreadable device file"] = ("dispositivo", self.unreadable, ["no se puede leer"])
            cases["unreadable orvela.conf"] = ("orvela.conf", self.unreadable, ["no se puede leer"])
        for name, (f, spoil, words) in cases.items():
            with self.subTest(name):
                d = os.path.join(self.home, ".config", "orvela")
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
                spoil(os.path.join(d, f))
                self.refused([], USAGE_STATUS, os.path.join(d, f), *words)

    def test_settings_files_at_their_bounds_are_read(self):
        cases = {
            # name: (file, its text, device handed, speed handed)
            "orvela.conf of 1000 lines": ("orvela.conf", "# x\n" * 999 + "velocidad = 4800",
                                          self.dev + "/ttyUSB0", "4800"),
            "orvela.conf of 64 KiB": ("orvela.conf", "#" * 65535 + "\n", self.dev + "/ttyUSB0",
                                      "auto"),
            "device file of 1000 lines": ("dispositivo", "/dev/gps\n" + "\n" * 999, "/dev/gps",
                                          "auto"),
        }
        for name, (f, text, device, speed) in cases.items():
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.home, ".config"), ignore_errors=True)
                self.config(f, text)
                got = self.handed([])
                self.assertEqual((got["args"], got["env"]["ORVELA_VELOCIDAD"]), ([device], speed))

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)

    @staticmethod
    def unreadable(path):
        with open(path, "w") as f:
            f.write("/dev/ttyUSB1\n")
        os.chmod(path, 0)

    def test_home_unset_empty_or_relative_is_refused_and_nothing_is_made(self):
        os.makedirs(os.path.join(self.cwd, "rel"))
        before = os.path.exists("/.local")
        cases = {"unset": None, "empty": "", "relative": "rel", "dot": "."}
        for name, home in cases.items():
            with self.subTest(name):
                env = {"CDPATH": self.cwd}
                if home is not None:
                    env["HOME"] = home
                unset = ("HOME",) if home is None else ()
                self.refused(["/dev/x"], USAGE_STATUS, "HOME", env=env, unset=unset)
                self.assertEqual(os.listdir(self.cwd), ["rel"])
                self.assertEqual(os.listdir(os.path.join(self.cwd, "rel")), [])
                self.assertEqual(os.path.exists("/.local"), before)
        # absolute XDG folders need no HOME
        xdg = i.h.temp_dir(self)
        got = self.handed(["/dev/x"], env={"XDG_DATA_HOME": xdg, "XDG_CONFIG_HOME": xdg},
                          unset=("HOME",))
        self.assertEqual(got["cwd"], os.path.join(xdg, "orvela"))

    def test_sdl_drivers_are_chosen_unless_the_user_did(self):
        cases = {
            # name: (environment set, unset, SDL_VIDEODRIVER, SDL_AUDIODRIVER handed)
            "a display": ({"DISPLAY": ":7"}, (), "x11", "dummy"),
            "the user's drivers": ({"SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "pulse"},
                                   ("DISPLAY",), "dummy", "pulse"),
        }
        for name, (env, unset, video, audio) in cases.items():
            with self.subTest(name):
                got = self.handed(["/dev/x"], env=env, unset=unset)["env"]
                self.assertEqual((got.get("SDL_VIDEODRIVER"), got.get("SDL_AUDIODRIVER")),
                                 (video, audio))
        for name, env in {"DISPLAY unset": {}, "DISPLAY empty": {"DISPLAY": ""}}.items():
            with self.subTest(name):
                shutil.rmtree(self.data_folder(), ignore_errors=True)
                self.refused(["/dev/x"], 1, "DISPLAY", env=env, unset=("DISPLAY",))
                self.assertFalse(os.path.exists(self.data_folder()))

    def test_an_unreachable_display_ends_the_real_program_with_1(self):
        pty = i.h.Pty()
        self.addCleanup(pty.close)
        r = self.launch([pty.path], tree=self.real, env={"DISPLAY": ":4711"})
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertNotIn("MODO LINUX", r.stdout)

    def test_what_stands_in_the_way_of_a_data_link_is_named_and_kept(self):
        for f in i.DATA_FILES:
            for kind in ("carpeta", "fichero"):
                with self.subTest(f + " " + kind):
                    shutil.rmtree(self.data_folder(), ignore_errors=True)
                    os.makedirs(self.data_folder())
                    path = os.path.join(self.data_folder(), f)
                    if kind == "carpeta":
                        os.mkdir(path)
                    else:
                        with open(path, "w") as out:
                            out.write("mine")
                    self.refused(["/dev/x"], IN_THE_WAY_STATUS, path, kind)
                    if kind == "carpeta":
                        self.assertEqual(os.listdir(path), [])
                    else:
                        with open(path) as kept:
                            self.assertEqual(kept.read(), "mine")
        # a link, even one to elsewhere, is the launcher's to replace
        shutil.rmtree(self.data_folder())
        os.makedirs(self.data_folder())
        for f in i.DATA_FILES:
            os.symlink("/elsewhere/" + f, os.path.join(self.data_folder(), f))
        self.handed(["/dev/x"])
        for f in i.DATA_FILES:
            self.assertEqual(os.readlink(os.path.join(self.data_folder(), f)),
                             os.path.join(self.stand_in, "share", "orvela", f))

    def test_a_data_folder_that_cannot_be_made_is_named(self):
        share = os.path.join(self.home, ".local", "share")
        cases = {
            # name: (what is put in its place, words of the line)
            "a file": (lambda p: self.write(p, "mine"), [self.data_folder(), "fichero"]),
            "a dangling link": (lambda p: os.symlink("/nonexistent/orvela", p),
                                [self.data_folder(), "/nonexistent/orvela", "no existe"]),
            "a file where its parent goes": (
                lambda p: (shutil.rmtree(share), self.write(share, "mine")),
                ["no se puede crear", self.data_folder()]),
        }
        for name, (spoil, words) in cases.items():
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.home, ".local"), ignore_errors=True)
                os.makedirs(share)
                spoil(self.data_folder())
                line = self.refused(["/dev/x"], IN_THE_WAY_STATUS, *words, env={"DISPLAY": ":7"})
                self.assertTrue(line.startswith("orvela: "), line)

    def test_a_log_link_of_another_user_is_not_followed(self):
        os.makedirs(self.data_folder())
        target = os.path.join(i.h.temp_dir(self), "root-only")
        with open(target, "w") as f:
            f.write("secret\n")
        log = os.path.join(self.data_folder(), "gpsreg.txt")
        os.symlink(target, log)
        # the user's own link is followed
        self.handed(["/dev/x"])
        if os.geteuid() != 0:
            self.skipTest("only root can make a link owned by another user")
        os.lchown(log, 4242, 4242)
        self.refused(["/dev/x"], IN_THE_WAY_STATUS, log)
        self.refused(["/dev/x"], IN_THE_WAY_STATUS, log, tree=self.real)
        with open(target) as f:
            self.assertEqual(f.read(), "secret\n")

    def test_the_device_is_found_in_the_device_folder(self):
        byid = os.path.join(self.dev, "serial", "by-id")
        os.makedirs(byid)
        usb0 = os.path.join(self.dev, "ttyUSB0")
        acm = os.path.join(self.dev, "ttyACM0")
        os.mkfifo(acm)
        cases = {
            # name: (by-id entries, ttyUSB0 there, device handed, stderr)
            "none": ([], False, usb0, ""),
            "one by-id entry": (["usb-u-blox_GNSS-if00"], False,
                                os.path.join(byid, "usb-u-blox_GNSS-if00"),
                                "Usando %s\n" % os.path.join(byid, "usb-u-blox_GNSS-if00")),
            "several by-id entries": (["usb-a", "usb-b"], False, usb0, ""),
            "ttyUSB0 first": (["usb-u-blox_GNSS-if00"], True, usb0, ""),
        }
        for name, (entries, with_usb0, device, said) in cases.items():
            with self.subTest(name):
                for e in os.listdir(byid):
                    os.remove(os.path.join(byid, e))
                for e in entries:
                    os.symlink("../../ttyACM0", os.path.join(byid, e))
                if with_usb0 and not os.path.exists(usb0):
                    os.mkfifo(usb0)
                r = self.launch([])
                self.assertEqual((r.returncode, r.stderr), (0, said))
                self.assertEqual(json.loads(r.stdout)["args"], [device])

    def test_the_one_by_id_receiver_is_shown(self):
        p, pty = i.h.gpsim(i.one_fix_capture(self), "--loop", "--rate", "2")
        self.addCleanup(i.h.end_gpsim, p)
        os.makedirs(os.path.join(self.dev, "serial", "by-id"))
        link = os.path.join(self.dev, "serial", "by-id", "usb-SiRF_BU-353-if00-port0")
        os.symlink(pty, link)
        m = i.h.Monitor(args=[], cwd=self.cwd, program=os.path.join(self.real, "bin", "orvela"),
                        env=self.env)
        self.addCleanup(m.stop)
        m.wait_line(i.RECORD.split("  ")[1])
        self.assertEqual(m.output()[1:3], [link, "Monitorizar GPS " + link])
        self.assertIn("Usando " + link, m.error_output())
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)

    def test_closed_standard_descriptors_are_opened_onto_dev_null(self):
        # what the program gets in their place, and a refusal's own status
        got = self.handed(["/dev/x"], preexec_fn=lambda: [os.close(fd) for fd in (0, 2)])
        self.assertEqual(got["fds"], {"0": "/dev/null", "2": "/dev/null"})
        for closed in ((2,), (1, 2), (0, 1, 2)):
            with self.subTest(closed=closed):
                r = self.launch(["--velocidad", "9601"],
                                preexec_fn=lambda: [os.close(fd) for fd in closed])
                self.assertEqual(r.returncode, USAGE_STATUS)

    def test_dispositivos_lists_the_serial_devices_and_opens_none(self):
        # FIFOs stand for the devices: opening one would hang the launcher
        for name in ("ttyUSB0", "ttyUSB1", "ttyACM3", "rfcomm0", "ttyS0"):
            os.mkfifo(os.path.join(self.dev, name))
        byid = os.path.join(self.dev, "serial", "by-id")
        os.makedirs(byid)
        os.symlink("../../ttyACM3", os.path.join(byid, "usb-u-blox_AG_GNSS_receiver-if00"))
        r = self.launch(["--dispositivos"], unset=("HOME", "DISPLAY"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout.splitlines(), [
            "%s/serial/by-id/usb-u-blox_AG_GNSS_receiver-if00 -> %s/ttyACM3" % (self.dev, self.dev),
            self.dev + "/ttyUSB0", self.dev + "/ttyUSB1", self.dev + "/rfcomm0"])
        empty = i.h.temp_dir(self)
        r = self.launch(["--dispositivos"], env={"ORVELA_DEV": empty})
        self.assertEqual((r.returncode, r.stdout), (0, ""))
        self.assertIn(empty, r.stderr)

    def test_a_device_the_user_may_not_open_names_the_group_that_may(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a throwaway unprivileged user")
        user = "orvela-prueba-%d" % os.getpid()
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", user],
                       check=True)
        self.addCleanup(subprocess.run, ["userdel", user], check=True)
        uid = pwd.getpwnam(user).pw_uid
        os.chown(self.home, uid, uid)
        os.chown(self.cwd, uid, uid)
        # the first line the launcher says, {device} and {group} filled in
        only = ("orvela: {user} no puede abrir {device}: {who} abrirlo (ningún grupo al que "
                "unirse puede leerlo y escribir en él); una regla de udev puede dárselo al grupo "
                "dialout, que suele tener los puertos serie (GROUP=\"dialout\", MODE=\"0660\"), "
                "y luego: «sudo adduser {user} dialout»")
        join = ("orvela: {user} no puede abrir {device}, que es del grupo {group}: únase con "
                "«sudo adduser {user} {group}» y vuelva a entrar en la sesión")
        root_only = only.replace("{who}", "solo root puede")
        cases = [  # owner, group, mode, first line
            ("root", "root", 0o600, root_only),
            ("root", "tty", 0o620, root_only),    # a terminal's: its group may only write
            ("root", "root", 0o660, root_only),
            ("nobody", "dialout", 0o640, only.replace("{who}", "solo su dueño, nobody, o root pueden")),
            ("root", "dialout", 0o660, join),
            ("root", "plugdev", 0o060, join),
        ]
        for owner, group, mode, line in cases:
            with self.subTest(owner=owner, group=group, mode=mode):
                pty = i.h.Pty()
                self.addCleanup(pty.close)
                os.chown(pty.path, pwd.getpwnam(owner).pw_uid, grp.getgrnam(group).gr_gid)
                os.chmod(pty.path, mode)
                r = self.launch([pty.path], tree=self.real, user=uid, group=uid, extra_groups=[])
                self.assertEqual(r.returncode, 255, r.stdout)
                self.assertIn("Error puerto de comunicaciones", r.stdout)
                self.assertEqual(r.stderr.splitlines()[0],
                                 line.format(user=user, device=pty.path, group=group))
                pty.close()

    def test_help_and_the_man_pages_give_the_settings_and_examples(self):
        r = self.launch(["--help"])
        texts = {"--help": r.stdout}
        for lang in ("en", "es"):
            texts["man " + lang] = subprocess.run(
                ["man", "-L", lang, "orvela"], capture_output=True, text=True,
                env=dict(os.environ, MANPATH=os.path.join(self.real, "share", "man"),
                         MANPAGER="cat", PAGER="cat", MANWIDTH="200", LANG="C.UTF-8")).stdout
        for name, text in texts.items():
            with self.subTest(name):
                flat = re.sub(r"\s+", " ", text)
                for words in ("--velocidad", "--emisor", "--dispositivos", "orvela.conf",
                              "--velocidad auto --emisor todos", "--velocidad 4800",
                              "BU-353", "u-blox") + tuple(SPEEDS.split()):
                    self.assertTrue(words in flat, words)
                if name.startswith("man"):
                    self.assertTrue("orvela-gpx(1)" in flat, "SEE ALSO")
                    prefix = {"man en": "PREFIX", "man es": "PREFIJO"}[name]
                    self.assertTrue(prefix + "/share/orvela/" in flat, "FILES")


class HomeInstall(unittest.TestCase):
    """The README's own home install, with a scratch HOME, started as a user would."""

    def home_install(self):
        """Runs the README's install command with a scratch HOME; returns
        (HOME, the folder it ran in, the environment)."""
        with open(os.path.join(SOURCE, "README.md")) as f:
            command = [l.strip() for l in f if l.startswith("cmake --install build --prefix ~")]
        self.assertEqual(command, ["cmake --install build --prefix ~/.local"])
        home = i.h.temp_dir(self, "orvela-home-")
        here = i.h.temp_dir(self)
        os.symlink(BUILD, os.path.join(here, "build"))
        env = dict(os.environ, HOME=home, XDG_DATA_HOME="", XDG_CONFIG_HOME="")
        subprocess.run(["sh", "-c", command[0]], cwd=here, env=env, check=True,
                       stdout=subprocess.DEVNULL)
        return home, here, env

    def test_the_help_says_the_data_folder_holds_the_data_files_themselves(self):
        home, here, env = self.home_install()
        share = os.path.join(home, ".local", "share", "orvela")
        text = subprocess.run([os.path.join(home, ".local", "bin", "orvela"), "--help"], cwd=here,
                              env=env, capture_output=True, text=True, check=True).stdout
        self.assertIn("  %s/\n      carpeta de trabajo, que tiene los ficheros de datos instalados\n"
                      % share, text)
        self.assertNotIn("enlaces a los ficheros de datos de", text)

    def test_the_readme_home_install_starts_and_logs_in_the_share_folder(self):
        home, here, env = self.home_install()
        p, pty = i.h.gpsim(i.one_fix_capture(self), "--loop", "--rate", "2")
        self.addCleanup(i.h.end_gpsim, p)
        m = i.h.Monitor(args=[pty], cwd=here, env=env,
                        program=os.path.join(home, ".local", "bin", "orvela"))
        self.addCleanup(m.stop)
        m.wait_line(i.RECORD.split("  ")[1])
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        share = os.path.join(home, ".local", "share", "orvela")
        with open(os.path.join(share, "gpsreg.txt")) as f:
            self.assertIn(i.RECORD, f.read())
        for f in i.DATA_FILES:
            self.assertFalse(os.path.islink(os.path.join(share, f)), f)


def command_line(pid):
    """The command line of process pid, or None when it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def children(pid):
    """The children that process pid has now, with their command lines."""
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [(int(c), command_line(int(c))) for c in f.read().split()]


def end_processes(found):
    """SIGTERM to each process of `found` that still runs the same command."""
    for pid, command in found:
        if command is not None and command_line(pid) == command:
            os.kill(pid, signal.SIGTERM)


class Run(unittest.TestCase):
    """scripts/run with no receiver: the simulated one, named by a stable link."""

    def test_scripts_run_hands_the_monitor_a_link_and_leaves_nothing(self):
        if os.path.realpath(os.path.join(SOURCE, "build")) != os.path.realpath(BUILD):
            self.skipTest("scripts/run builds in %s/build, not this build" % SOURCE)
        if os.path.exists(i.DEFAULT_DEVICE):
            self.skipTest("%s exists on this machine" % i.DEFAULT_DEVICE)
        # no driver chosen by the caller (empty is none)
        m = i.h.Monitor(args=[], cwd=i.h.temp_dir(self), program=os.path.join(SOURCE, "scripts", "run"),
                        env={"SDL_VIDEODRIVER": "", "SDL_AUDIODRIVER": ""})
        self.addCleanup(m.stop)
        # the monitor and the simulated receiver are the script's children: a
        # failing check must not leave them running
        found = children(m.proc.pid)
        self.addCleanup(end_processes, found)
        # the drivers chosen as the installed launcher chooses them
        monitor = [pid for pid, command in found if command and command.split(b"\0")[0].endswith(b"/orvela")]
        self.assertEqual(len(monitor), 1, found)
        with open("/proc/%d/environ" % monitor[0], "rb") as f:
            environment = f.read().split(b"\0")
        self.assertIn(b"SDL_VIDEODRIVER=x11", environment)
        self.assertIn(b"SDL_AUDIODRIVER=dummy", environment)
        said = m.output()[0]
        device = said.rsplit(" on ", 1)[1]
        self.assertTrue(said.startswith("No /dev/ttyUSB0: a simulated receiver replays"), said)
        self.assertTrue(os.path.islink(device), device)
        self.assertFalse(device.startswith("/dev/pts/"), device)
        self.assertTrue(os.readlink(device).startswith("/dev/pts/"), device)
        self.assertEqual(m.output()[2:4], [device, "Monitorizar GPS " + device])
        # the speed hunted for, as the installed launcher has it
        m.wait_error("Receptor a 38400 baudios: " + device)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        self.assertFalse(os.path.lexists(os.path.dirname(device)))


def session_processes(session):
    """The processes of the session that still run (zombies left out)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                # after the command in parentheses: state, parent, group, session
                state, _, _, sid = f.read().rsplit(")", 1)[1].split()[:4]
        except (OSError, ValueError):
            continue
        if int(sid) == session and state != "Z":
            found.append((int(pid), command_line(int(pid))))
    return found


def display_without_server():
    """A display name that no X server of this machine serves."""
    for n in range(900, 1000):
        if not any(os.path.exists(p % n) for p in ("/tmp/.X11-unix/X%d", "/tmp/.X%d-lock")):
            return ":%d" % n
    raise AssertionError("every display from :900 to :999 is taken")


class NoDisplay(unittest.TestCase):
    """scripts/run and tools/readme-screenshot with no X display, or a
    display that no server serves: each fails, and leaves nothing running."""

    def test_they_need_an_x_display_fail_and_leave_nothing_running(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER")}
        programs = {"scripts/run": [os.path.join(SOURCE, "scripts", "run")],
                    "tools/readme-screenshot": [sys.executable,
                                                os.path.join(SOURCE, "tools", "readme-screenshot")]}
        for name, command in programs.items():
            for display in (None, display_without_server()):
                with self.subTest(name, display=display):
                    if name == "scripts/run" and (os.path.realpath(os.path.join(SOURCE, "build"))
                                                  != os.path.realpath(BUILD)):
                        self.skipTest("scripts/run builds in %s/build, not this build" % SOURCE)
                    run_env = dict(env, **({"DISPLAY": display} if display else {}))
                    p = subprocess.Popen(command, env=run_env, cwd=i.h.temp_dir(self),
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, start_new_session=True)
                    self.addCleanup(lambda p=p: end_processes(session_processes(p.pid)))
                    try:
                        out, err = p.communicate(timeout=90)
                    except subprocess.TimeoutExpired:
                        end_processes(session_processes(p.pid))
                        p.communicate()
                        self.fail("%s still runs with no X display" % name)
                    self.assertNotEqual(p.returncode, 0)
                    said = err.decode(errors="replace")
                    if display is None:
                        self.assertTrue("needs an X display" in said, said[:500])
                    # no window drawn as text in the terminal
                    self.assertNotIn(b"\x1b", out + err)
                    time.sleep(0.5)   # a child that is being ended
                    self.assertEqual(session_processes(p.pid), [])


if __name__ == "__main__":
    unittest.main()

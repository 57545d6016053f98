# SPDX-License-Identifier: MIT
"""orvela-gpx as a user runs it: a log made from GGA sentences the way the
monitor makes its records, converted, and read back by real GPX readers
(gpsbabel, gpxpy, xmllint) point for point; its command line, exit statuses
and messages; and -o, which writes the whole file or none."""

import os
import re
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
from datetime import datetime, timedelta, timezone
from fractions import Fraction

import gpxpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness as h  # noqa: E402

GPX = os.environ["ORVELA_GPX"]
NS = {"g": "http://www.topografix.com/GPX/1/1"}
USAGE = "Uso: orvela-gpx [REGISTRO] [-o SALIDA.gpx]\n     orvela-gpx -h | --help | --version\n"
# gpsbabel's unicsv prints six decimals; this style keeps ten and the ISO time.
BABEL_STYLE = ('FIELD_DELIMITER COMMA\nRECORD_DELIMITER NEWLINE\n'
               'OFIELD LAT_DECIMAL, "", "%.10f"\nOFIELD LON_DECIMAL, "", "%.10f"\n'
               'OFIELD ISO_TIME, "", "%s"\n')


def gga(hms, lat, ns, lon, ew):
    body = "GPGGA,%s,%s,%s,%s,%s,1,08,0.9,545.4,M,46.9,M,," % (hms, lat, ns, lon, ew)
    return b"$" + body.encode()


def capture_ggas(name, n):
    """The first n GGA sentences with a fix of a real capture in tests/data."""
    with open(os.path.join(h.DATA, name), "rb") as f:
        lines = [l for l in h.framed_lines(f.read()) if l.startswith(b"$GPGG")]
    return [l for l in lines if l.split(b",")[6:7] not in ([b"0"], [b""])][:n]


# Runs of the fixture log: the header's time, then the GGA sentences whose
# records follow it. Four, three and five decimals, the four hemispheres, a
# run across midnight, and real sentences from three captures.
RUNS = [
    (datetime(2012, 6, 5, 23, 59, 50, tzinfo=timezone.utc), [
        gga("235955.00", "4807.0380", "N", "01131.0000", "E"),
        gga("235959.00", "4807.038", "N", "01131.000", "W"),
        gga("000004.00", "4807.03801", "S", "01131.00001", "E"),
        gga("000009", "0000.0001", "S", "17959.9999", "W"),
    ]),
    (datetime(2016, 12, 31, 18, 35, 29, tzinfo=timezone.utc),
     capture_ggas("gpsd-ashtech-ac12-binary.nmea", 5)),
    (datetime(2012, 6, 6, 0, 10, 0, tzinfo=timezone.utc),
     capture_ggas("gpsd-garmin48.nmea", 7)),
    (datetime(2020, 2, 29, 20, 26, 39, tzinfo=timezone.utc),
     capture_ggas("gpsd-mtk-mt3339.nmea", 6)),
]
JUNK = b"12:35:19  '  '\n\xff\xfe garbage\n"


def header(t):
    return ("\nFECHA %s\n\n" % t.strftime("%a %b %e %H:%M:%S %Y")).encode()


def fixture():
    """(log bytes, expected points): each point (run, lat, lon, time, minutes fields)."""
    log = b""
    points = []
    for run, (start, sentences) in enumerate(RUNS):
        log += header(start) + JUNK
        day = None
        before = None
        for s in sentences:
            hora, coords, table = h.gga_texts(s)
            log += hora + b"  " + coords + b"\n"
            hms = int(hora[:2]) * 3600 + int(hora[3:5]) * 60 + int(hora[6:8])
            if day is None:
                midnight = start.replace(hour=0, minute=0, second=0)
                day = min((midnight + timedelta(days=d) for d in (0, -1, 1)),
                          key=lambda d: abs((d + timedelta(seconds=hms) - start).total_seconds()))
            elif hms < before:
                day += timedelta(days=1)
            before = hms
            points.append((run, h.gga_degrees(table[2], table[3], 2), h.gga_degrees(table[4], table[5], 3),
                           day + timedelta(seconds=hms), (table[2], table[4])))
    return log, points


def run(args, **kw):
    return subprocess.run([GPX] + args, capture_output=True, timeout=30, **kw)


def env_without_home(**extra):
    """The environment without HOME and XDG_DATA_HOME, plus extra."""
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_DATA_HOME")}
    env.update(extra)
    return env


# Run as an ordinary user even when the tests run as root: nobody, who may
# write neither /dev nor the scratch folders.
AS_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
ROOT = os.path.dirname(os.path.dirname(HERE))
MAN_PAGES = [os.path.join(ROOT, "gpx", p) for p in ("orvela-gpx.1", "orvela-gpx.es.1")]
NO_FIX_RECORD = b"00 00.0000'N 000 00.0000'E"   # what a receiver without a fix leaves in the log


def rendered(page):
    """A manual page as man shows it, as plain text."""
    r = subprocess.run(["mandoc", "-T", "utf8", "-O", "width=200", page], capture_output=True, check=True, timeout=30)
    return re.sub(".\b", "", r.stdout.decode())


class Readers(unittest.TestCase):
    """Real GPX readers read back the points of the log."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="orvela-gpx-")
        cls.log, cls.points = fixture()
        cls.path = os.path.join(cls.tmp.name, "gpsreg.txt")
        with open(cls.path, "wb") as f:
            f.write(cls.log)
        cls.out = os.path.join(cls.tmp.name, "track.gpx")
        cls.result = run([cls.path, "-o", cls.out])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def assert_points(self, got, reader):
        """got: (lat, lon, time) of every point, in order."""
        self.assertEqual(len(got), len(self.points), reader)
        for (lat, lon, t), (_, elat, elon, et, _) in zip(got, self.points):
            self.assertAlmostEqual(lat, float(elat), delta=1e-7, msg=reader)
            self.assertAlmostEqual(lon, float(elon), delta=1e-7, msg=reader)
            self.assertLessEqual(abs((t - et).total_seconds()), 1, reader)

    def test_conversion_reports_points_and_skipped_lines(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(self.result.stdout, b"")
        skipped = [i + 1 for i, l in enumerate(self.log.split(b"\n")) if l in JUNK.split(b"\n")[:2]]
        self.assertEqual(len(skipped), 2 * len(RUNS))
        self.assertEqual(self.result.stderr.decode(),
                         "orvela-gpx: %d puntos escritos, %d líneas saltadas (%s, ...)\n"
                         % (len(self.points), len(skipped), ", ".join(map(str, skipped[:5]))))

    def test_gpsbabel_gives_back_the_same_points(self):
        style = os.path.join(self.tmp.name, "points.style")
        with open(style, "w") as f:
            f.write(BABEL_STYLE)
        r = subprocess.run(["gpsbabel", "-t", "-i", "gpx", "-f", self.out,
                            "-o", "xcsv,style=" + style, "-F", "-"],
                           capture_output=True, text=True, timeout=30, check=True)
        self.assertEqual(r.stderr, "")
        got = []
        for row in r.stdout.splitlines():
            lat, lon, t = row.split(",")
            got.append((float(lat), float(lon),
                        datetime.strptime(t, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc)))
        self.assert_points(got, "gpsbabel")

    def test_gpxpy_parses_one_track_a_run(self):
        with open(self.out) as f:
            gpx = gpxpy.parse(f)
        self.assertEqual(gpx.version, "1.1")
        self.assertEqual([t.name for t in gpx.tracks],
                         [s.strftime("%Y-%m-%d %H:%M:%S UTC") for s, _ in RUNS])
        got = []
        for run_number, track in enumerate(gpx.tracks):
            self.assertEqual(len(track.segments), 1)
            self.assertEqual(len(track.segments[0].points),
                             sum(1 for p in self.points if p[0] == run_number))
            got += [(p.latitude, p.longitude, p.time) for p in track.segments[0].points]
        self.assert_points(got, "gpxpy")

    def test_xmllint_finds_it_well_formed(self):
        r = subprocess.run(["xmllint", "--noout", self.out], capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"", b""))

    def test_no_decimal_of_the_receiver_is_rounded_away(self):
        # the degrees printed give back the exact minutes of the sentence
        pts = ET.parse(self.out).getroot().findall(".//g:trkpt", NS)
        self.assertEqual(len(pts), len(self.points))
        for p, (_, _, _, _, fields) in zip(pts, self.points):
            for text, field, digits in ((p.get("lat"), fields[0], 2), (p.get("lon"), fields[1], 3)):
                decimals = len(field.split(b".")[1]) if b"." in field else 0
                self.assertEqual(len(text.split(".")[1]), max(decimals + 3, 7), text)
                minutes = (abs(Fraction(text)) - int(field[:digits])) * 60
                self.assertEqual(round(minutes * 10 ** decimals),
                                 int(field[digits:].replace(b".", b"")), (text, field))


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="orvela-gpx-")
        self.dir = self.tmp.name
        self.log = os.path.join(self.dir, "gpsreg.txt")
        with open(self.log, "wb") as f:
            f.write(header(RUNS[0][0]) + b"23:59:55  48 07.0380'N 011 31.0000'E\n")

    def tearDown(self):
        self.tmp.cleanup()

    def assert_empty_gpx(self, text):
        root = ET.fromstring(text)
        self.assertEqual(root.tag, "{%s}gpx" % NS["g"])
        self.assertEqual(root.get("version"), "1.1")
        self.assertEqual(list(root), [])

    def test_bad_command_lines_give_status_2_and_the_usage(self):
        for args, message in [
                (["-x"], "opción no válida: -x"),
                (["--salida", "a"], "opción no válida: --salida"),
                (["-o"], "falta el fichero tras -o"),
                (["a.txt", "b.txt"], "sobra el argumento b.txt")]:
            r = run(args, cwd=self.dir)
            self.assertEqual((r.returncode, r.stdout.decode(), r.stderr.decode()),
                             (2, "", "orvela-gpx: %s\n%s" % (message, USAGE)), args)
        self.assertEqual(os.listdir(self.dir), ["gpsreg.txt"])

    def test_help_and_version(self):
        r = run(["--help"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout.decode().startswith(USAGE), r.stdout)
        self.assertIn("-o SALIDA.gpx", r.stdout.decode())
        r = run(["--version"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertRegex(r.stdout.decode(), r"^orvela-gpx \d[\w.~+-]*\n$")

    def test_reads_gpsreg_txt_of_the_current_folder_or_standard_input_and_writes_standard_output(self):
        by_default = run([], cwd=self.dir)
        self.assertEqual(by_default.returncode, 0, by_default.stderr)
        self.assertIn(b'<trkpt lat="48.1173000" lon="11.5166667"><time>2012-06-05T23:59:55Z</time>',
                      by_default.stdout)
        with open(self.log, "rb") as f:
            piped = run(["-"], stdin=f)
        self.assertEqual((piped.returncode, piped.stdout), (0, by_default.stdout))
        self.assertEqual(piped.stderr.decode(), "orvela-gpx: 1 punto escrito, 0 líneas saltadas\n")
        dash = run([self.log, "-o", "-"], cwd=self.dir)
        self.assertEqual((dash.returncode, dash.stdout), (0, by_default.stdout))
        self.assertEqual(os.listdir(self.dir), ["gpsreg.txt"])

    def test_unreadable_log_gives_status_1_and_a_message(self):
        missing = os.path.join(self.dir, "none.txt")
        for path, reason in [(missing, "No such file or directory"), (self.dir, "Is a directory")]:
            out = os.path.join(self.dir, "out.gpx")
            r = run([path, "-o", out])
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                             (1, b"", "orvela-gpx: no se puede leer %s: %s\n" % (path, reason)))
            self.assertEqual(os.listdir(self.dir), ["gpsreg.txt"])
        # a folder without gpsreg.txt, and no data folder to look in
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        r = run([], cwd=empty, env=env_without_home())
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                         (1, b"", "orvela-gpx: no se puede leer gpsreg.txt: No such file or directory\n"))

    def test_without_a_log_gpsreg_txt_here_else_the_installed_monitors(self):
        home = os.path.join(self.dir, "home")
        xdg = os.path.join(self.dir, "xdg")
        here = os.path.join(self.dir, "here")
        elsewhere = os.path.join(self.dir, "elsewhere")
        # one log a place, each with a point of its own latitude
        for minutes, folder in (("01", os.path.join(home, ".local", "share", "orvela")),
                                ("02", os.path.join(xdg, "orvela")), ("03", here)):
            os.makedirs(folder)
            with open(os.path.join(folder, "gpsreg.txt"), "wb") as f:
                f.write(header(RUNS[0][0]) + b"23:59:55  48 %s.0000'N 011 31.0000'E\n" % minutes.encode())
        os.mkdir(elsewhere)
        in_home = "48.0166667", "48.0333333", "48.0500000"
        for env, cwd, lat in [
                ({"HOME": home, "XDG_DATA_HOME": xdg}, here, in_home[2]),
                ({"HOME": home, "XDG_DATA_HOME": xdg}, elsewhere, in_home[1]),
                ({"HOME": home}, elsewhere, in_home[0]),
                ({"HOME": home, "XDG_DATA_HOME": ""}, elsewhere, in_home[0]),
                ({"HOME": home, "XDG_DATA_HOME": "../xdg"}, elsewhere, in_home[0]),   # relative: not used
                ({"XDG_DATA_HOME": xdg}, elsewhere, in_home[1])]:
            r = run([], cwd=cwd, env=env_without_home(**env))
            self.assertEqual((r.returncode, r.stderr.decode()),
                             (0, "orvela-gpx: 1 punto escrito, 0 líneas saltadas\n"), (env, cwd))
            self.assertIn(b'<trkpt lat="%s" lon="11.5166667">' % lat.encode(), r.stdout, (env, cwd))
        # neither here nor in the data folder: the message names the data folder's log
        nowhere = os.path.join(self.dir, "nowhere")
        r = run([], cwd=elsewhere, env=env_without_home(HOME=nowhere))
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                         (1, b"", "orvela-gpx: no se puede leer %s/.local/share/orvela/gpsreg.txt: "
                                  "No such file or directory\n" % nowhere))

    def test_help_names_the_installed_monitors_log(self):
        for env, path in [({"XDG_DATA_HOME": "/srv/datos"}, "/srv/datos/orvela/gpsreg.txt"),
                          ({"HOME": "/home/ana", "XDG_DATA_HOME": "datos"},
                           "/home/ana/.local/share/orvela/gpsreg.txt")]:
            r = run(["--help"], env=env_without_home(**env))
            self.assertEqual((r.returncode, r.stderr), (0, b""))
            text = r.stdout.decode()
            self.assertIn("$XDG_DATA_HOME/orvela/gpsreg.txt", text)
            self.assertIn("~/.local/share/orvela/gpsreg.txt", text)
            self.assertIn("Aquí: %s\n" % path, text)

    def test_a_record_at_0_0_is_skipped_and_counted(self):
        log = (header(RUNS[0][0]) + b"23:59:55  " + NO_FIX_RECORD + b"\n"
               b"23:59:56  48 07.0380'N 011 31.0000'E\n23:59:57  00 00.0000'S 000 00.0000'W\n")
        r = run(["-"], input=log)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (0, "orvela-gpx: 1 punto escrito, 2 líneas saltadas (4, 6)\n"))
        points = ET.fromstring(r.stdout).findall(".//g:trkpt", NS)
        self.assertEqual([(p.get("lat"), p.get("lon")) for p in points], [("48.1173000", "11.5166667")])

    def test_a_log_that_cannot_be_read_puts_nothing_on_standard_output(self):
        # opened, but the first read fails
        out = os.path.join(self.dir, "out.gpx")
        folder = os.open(self.dir, os.O_RDONLY)
        try:
            for args, stdin, reason in [(["-"], folder, "Is a directory"),
                                        (["/proc/self/mem"], None, "Input/output error")]:
                for output in ([], ["-o", out], ["-o", "-"]):
                    r = run(args + output, stdin=stdin)
                    self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                                     (1, b"", "orvela-gpx: no se puede leer %s: %s\n" % (args[0], reason)),
                                     args + output)
                    self.assertEqual(os.listdir(self.dir), ["gpsreg.txt"])
        finally:
            os.close(folder)

    def test_empty_log_or_one_without_a_point_gives_a_valid_gpx_without_tracks(self):
        for content, skipped in [(b"", "0 líneas saltadas"),
                                 (header(RUNS[0][0]) + b"12:00:00  '  '\n", "1 línea saltada (4)"),
                                 (b"\x00\x01\x02", "1 línea saltada (1)")]:
            with open(self.log, "wb") as f:
                f.write(content)
            r = run([self.log])
            self.assertEqual((r.returncode, r.stderr.decode()),
                             (0, "orvela-gpx: 0 puntos escritos, %s\n" % skipped), content)
            self.assert_empty_gpx(r.stdout)
            out = os.path.join(self.dir, "out.gpx")
            self.assertEqual(run([self.log, "-o", out]).returncode, 0)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), r.stdout)
            x = subprocess.run(["xmllint", "--noout", out], capture_output=True)
            self.assertEqual((x.returncode, x.stderr), (0, b""))

    def test_output_file_replaces_the_old_one_whole(self):
        out = os.path.join(self.dir, "track.gpx")
        with open(out, "w") as f:
            f.write("old")
        old_inode = os.stat(out).st_ino
        r = run([self.log, "-o", out])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), run([self.log]).stdout)
        self.assertNotEqual(os.stat(out).st_ino, old_inode)
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(os.stat(out).st_mode & 0o777, 0o666 & ~mask)
        self.assertEqual(sorted(os.listdir(self.dir)), ["gpsreg.txt", "track.gpx"])

    def test_output_cut_short_leaves_no_file_and_the_old_one_untouched(self):
        # a big log, and a file size limit far below its GPX: the write fails half way
        with open(self.log, "wb") as f:
            f.write(header(RUNS[0][0]) + b"12:35:19  48 07.0380'N 011 31.0000'E\n" * 2000)
        out = os.path.join(self.dir, "track.gpx")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        for before in (None, b"old track"):
            if before is not None:
                with open(out, "wb") as f:
                    f.write(before)
            r = run([self.log, "-o", out], preexec_fn=limit)
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                             (1, b"", "orvela-gpx: no se puede escribir %s: File too large\n" % out))
            if before is None:
                self.assertEqual(sorted(os.listdir(self.dir)), ["gpsreg.txt"])
            else:
                self.assertEqual(sorted(os.listdir(self.dir)), ["gpsreg.txt", "track.gpx"])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_output_where_no_file_can_be_made(self):
        for out, reason in [(os.path.join(self.dir, "no-such-folder", "t.gpx"), "No such file or directory"),
                            (os.path.join(self.log, "t.gpx"), "Not a directory")]:
            r = run([self.log, "-o", out])
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                             (1, b"", "orvela-gpx: no se puede escribir %s: %s\n" % (out, reason)))
        self.assertEqual(os.listdir(self.dir), ["gpsreg.txt"])
        if os.geteuid() != 0:   # root may write anywhere
            ro = os.path.join(self.dir, "ro")
            os.mkdir(ro, 0o555)
            r = run([self.log, "-o", os.path.join(ro, "t.gpx")])
            self.assertEqual(r.returncode, 1)
            self.assertEqual(os.listdir(ro), [])

    def gpx(self):
        """The GPX of the log, as standard output gets it."""
        r = run([self.log])
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_output_to_devices_as_a_user_writes_into_them(self):
        # the real /dev, where a user may make no file; the log comes on standard input
        for out, status, stdout, stderr in [
                ("/dev/null", 0, b"", "orvela-gpx: 1 punto escrito, 0 líneas saltadas\n"),
                ("/dev/stdout", 0, self.gpx(), "orvela-gpx: 1 punto escrito, 0 líneas saltadas\n"),
                ("/dev/full", 1, b"", "orvela-gpx: no se puede escribir /dev/full: No space left on device\n")]:
            # standard output a pipe of the user's own, as a shell of theirs would make it
            read_end, write_end = os.pipe()
            if AS_USER:
                os.fchown(write_end, 65534, 65534)
            with open(self.log, "rb") as f, os.fdopen(read_end, "rb") as pipe:
                r = subprocess.run(AS_USER + [GPX, "-", "-o", out], stdin=f, stdout=write_end,
                                   stderr=subprocess.PIPE, timeout=30)
                os.close(write_end)
                got = pipe.read()
            self.assertEqual((r.returncode, got, r.stderr.decode()), (status, stdout, stderr), out)

    @unittest.skipUnless(os.geteuid() == 0, "makes device nodes and mounts a tmpfs")
    def test_output_to_devices_as_root_never_replaces_them(self):
        # The null and full devices made in a tmpfs mounted over a scratch
        # folder in a mount namespace of its own: what happens to them is
        # what would happen to /dev/null, which is never touched.
        dev = os.path.join(self.dir, "dev")
        os.mkdir(dev)
        script = """
            mount -t tmpfs -o mode=755 orvela-gpx-test "$1" || exit 9
            mknod -m 666 "$1/null" c 1 3 && mknod -m 666 "$1/full" c 1 7 && ln -s null "$1/enlace" || exit 9
            for o in null enlace full; do
                "$2" "$3" -o "$1/$o" > /dev/null 2> "$4/$o.err"
                echo "$o $?"
            done
            stat -c '%n %F %t,%T' "$1/null" "$1/full"
            ls -A "$1"
        """
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                            dev, GPX, self.log, self.dir], capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout.decode().splitlines(), [
            "null 0", "enlace 0", "full 1",
            "%s/null character special file 1,3" % dev, "%s/full character special file 1,7" % dev,
            "enlace", "full", "null"])
        for name, message in [("null", "1 punto escrito, 0 líneas saltadas"),
                              ("enlace", "1 punto escrito, 0 líneas saltadas"),
                              ("full", "no se puede escribir %s/full: No space left on device" % dev)]:
            with open(os.path.join(self.dir, name + ".err")) as f:
                self.assertEqual(f.read(), "orvela-gpx: %s\n" % message)
        self.assertEqual(os.listdir(dev), [])   # the tmpfs went with its namespace

    def test_a_fifo_is_written_into(self):
        fifo = os.path.join(self.dir, "track.gpx")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        try:
            r = run([self.log, "-o", fifo])
            got = reader.communicate(timeout=10)[0]
        finally:
            reader.kill()
            reader.wait()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(got, self.gpx())
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(sorted(os.listdir(self.dir)), ["gpsreg.txt", "track.gpx"])

    def test_a_symlink_stays_and_its_target_gets_the_gpx(self):
        gpx = self.gpx()
        for case, links, target, old in [
                ("a relative link into another folder", [("a/out.gpx", "../b/track.gpx")], "b/track.gpx", b"old"),
                ("a link to nothing yet", [("a/out.gpx", "../b/track.gpx")], "b/track.gpx", None),
                ("an absolute link to a relative link", [("a/out.gpx", "{}/b/link"), ("b/link", "track.gpx")],
                 "b/track.gpx", b"old")]:
            with tempfile.TemporaryDirectory(prefix="orvela-gpx-") as top:
                for folder in ("a", "b"):
                    os.mkdir(os.path.join(top, folder))
                for name, points_at in links:
                    os.symlink(points_at.format(top), os.path.join(top, name))
                if old is not None:
                    with open(os.path.join(top, target), "wb") as f:
                        f.write(old)
                before = {d: sorted(os.listdir(os.path.join(top, d))) for d in ("a", "b")}
                r = run([self.log, "-o", os.path.join(top, "a/out.gpx")])
                self.assertEqual((r.returncode, r.stdout), (0, b""), (case, r.stderr))
                for name, points_at in links:
                    self.assertEqual(os.readlink(os.path.join(top, name)), points_at.format(top), case)
                with open(os.path.join(top, target), "rb") as f:
                    self.assertEqual(f.read(), gpx, case)
                self.assertTrue(stat.S_ISREG(os.lstat(os.path.join(top, target)).st_mode), case)
                if old is None:
                    before["b"] = sorted(before["b"] + ["track.gpx"])
                self.assertEqual({d: sorted(os.listdir(os.path.join(top, d))) for d in ("a", "b")}, before, case)

    def test_output_that_is_the_log_is_refused(self):
        with open(self.log, "rb") as f:
            log = f.read()
        os.link(self.log, os.path.join(self.dir, "hard.txt"))
        os.symlink("gpsreg.txt", os.path.join(self.dir, "soft.txt"))
        names = sorted(os.listdir(self.dir))
        for args, out, stdin in [([self.log], self.log, None),
                                 ([], "gpsreg.txt", None),   # the log of the current folder
                                 ([self.log], os.path.join(self.dir, "hard.txt"), None),
                                 ([self.log], os.path.join(self.dir, "soft.txt"), None),
                                 (["-"], self.log, self.log)]:
            with open(stdin or os.devnull, "rb") as f:
                r = run(args + ["-o", out], cwd=self.dir, stdin=f)
            self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                             (1, b"", "orvela-gpx: no se puede escribir %s: es el registro que se lee\n" % out),
                             args)
            with open(self.log, "rb") as f:
                self.assertEqual(f.read(), log, args)
            self.assertEqual(sorted(os.listdir(self.dir)), names, args)

    def test_rewriting_an_output_keeps_its_mode(self):
        out = os.path.join(self.dir, "track.gpx")
        for mode in (0o600, 0o640, 0o604, 0o664, 0o755):
            with open(out, "wb") as f:
                f.write(b"old")
            os.chmod(out, mode)
            r = run([self.log, "-o", out], preexec_fn=lambda: os.umask(0o022))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(oct(os.stat(out).st_mode & 0o7777), oct(mode))
            with open(out, "rb") as f:
                self.assertEqual(f.read(), self.gpx())

    def test_a_signal_while_writing_leaves_no_temporary_file(self):
        out = os.path.join(self.dir, "track.gpx")
        with open(out, "wb") as f:
            f.write(b"old")
        signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)

        def defaults():
            for s in signals:
                signal.signal(s, signal.SIG_DFL)

        for sig in signals:
            # the log comes through a pipe that stays open: the program waits for more of it
            p = subprocess.Popen([GPX, "-", "-o", out], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, preexec_fn=defaults)
            try:
                p.stdin.write(header(RUNS[0][0]) + b"23:59:55  48 07.0380'N 011 31.0000'E\n")
                p.stdin.flush()
                deadline = time.monotonic() + 10
                while not any(n.startswith(".track.gpx.") for n in os.listdir(self.dir)):
                    self.assertLess(time.monotonic(), deadline, "no temporary file")
                    time.sleep(0.01)
                p.send_signal(sig)
                stdout, stderr = p.communicate(timeout=10)
            finally:
                p.kill()
                p.wait()
            self.assertEqual((p.returncode, stdout, stderr), (-sig, b"", b""), sig)
            self.assertEqual(sorted(os.listdir(self.dir)), ["gpsreg.txt", "track.gpx"], sig)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"old")

    def test_output_names_up_to_name_max(self):
        for length in (247, 248, 255):   # the temporary name is 8 bytes longer: cut past 247
            name = "t" * (length - 4) + ".gpx"
            out = os.path.join(self.dir, name)
            r = run([self.log, "-o", out])
            self.assertEqual((r.returncode, r.stdout), (0, b""), (length, r.stderr))
            with open(out, "rb") as f:
                self.assertEqual(f.read(), self.gpx())
            self.assertEqual(sorted(os.listdir(self.dir)), ["gpsreg.txt", name])
            os.unlink(out)
        out = os.path.join(self.dir, "t" * 252 + ".gpx")
        r = run([self.log, "-o", out])
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "orvela-gpx: no se puede escribir %s: File name too long\n" % out))
        self.assertEqual(os.listdir(self.dir), ["gpsreg.txt"])

    def test_standard_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([GPX, self.log], stdout=full, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "orvela-gpx: no se puede escribir la salida estándar: No space left on device\n"))


def readme_section():
    with open(os.path.join(ROOT, "README.md")) as f:
        return f.read().split("## The log and a map\n", 1)[1].split("\n## ", 1)[0]


class Readme(unittest.TestCase):
    def test_the_example_is_what_it_writes(self):
        section = readme_section()
        blocks = section.split("```")
        log = next(b for b in blocks if b.startswith("\nFECHA "))
        xml = next(b for b in blocks if b.startswith("xml\n"))[4:]
        r = run(["-"], input=log.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(xml, r.stdout.decode())


class Examples(unittest.TestCase):
    """The gpsbabel examples of the manual pages and the README, run as they
    stand in a folder with a log: they list its track points."""

    LOG = (header(RUNS[0][0]) + b"23:59:55  48 07.0380'N 011 31.0000'E\n"
           b"23:59:58  " + NO_FIX_RECORD + b"\n00:00:01  48 07.0390'S 011 31.0010'W\n")
    LISTING = ["No,Latitude,Longitude,Date,Time",
               "1,48.117300,11.516667,2012/06/05,23:59:55",
               "2,-48.117317,-11.516683,2012/06/06,00:00:01"]

    def run_example(self, commands):
        with tempfile.TemporaryDirectory(prefix="orvela-gpx-") as folder:
            with open(os.path.join(folder, "gpsreg.txt"), "wb") as f:
                f.write(self.LOG)
            env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(GPX)) + os.pathsep + os.environ["PATH"])
            r = subprocess.run(["sh", "-ec", commands], cwd=folder, env=env, capture_output=True,
                               text=True, timeout=60)
        self.assertEqual(r.returncode, 0, (commands, r.stderr))
        self.assertEqual(r.stdout.splitlines(), self.LISTING, commands)

    def test_the_manual_pages_examples_list_the_points(self):
        for page in MAN_PAGES:
            with open(page) as f:
                example = f.read().split("\n.EX\n", 1)[1].split("\n.EE\n", 1)[0]
            self.run_example(example.replace("\\-", "-"))

    def test_the_readmes_example_lists_the_points(self):
        babel = re.search(r"`(gpsbabel [^`]*)`", readme_section()).group(1)
        self.run_example("orvela-gpx -o track.gpx\n" + babel)

    def test_the_docs_name_the_default_log_and_the_skipped_record_at_0_0(self):
        texts = [(page, rendered(page)) for page in MAN_PAGES] + [("README.md", readme_section())]
        for name, text in texts:
            for needle in ("$XDG_DATA_HOME/orvela/gpsreg.txt", "~/.local/share/orvela/gpsreg.txt",
                           NO_FIX_RECORD.decode()):
                self.assertIn(needle, text, name)
        for page, text in texts[:2]:
            files = re.split(r"\n(?:FILES|FICHEROS)\n", text)[1]
            self.assertIn("$XDG_DATA_HOME/orvela/gpsreg.txt", files, page)


if __name__ == "__main__":
    unittest.main()

"""orvela-gpx as a user runs it: a log made from GGA sentences the way the
monitor makes its records, converted, and read back by real GPX readers
(gpsbabel, gpxpy, xmllint) point for point; its command line, exit statuses
and messages; and -o, which writes the whole file or none."""

import os
import resource
import signal
import subprocess
import sys
import tempfile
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
USAGE = "Uso: orvela-gpx [REGISTRO] [-o SALIDA.gpx]\n"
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
        # a folder without gpsreg.txt
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        r = run([], cwd=empty)
        self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                         (1, b"", "orvela-gpx: no se puede leer gpsreg.txt: No such file or directory\n"))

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

    def test_standard_output_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            r = subprocess.run([GPX, self.log], stdout=full, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (1, "orvela-gpx: no se puede escribir la salida estándar: No space left on device\n"))


class Readme(unittest.TestCase):
    def test_the_example_is_what_it_writes(self):
        with open(os.path.join(os.path.dirname(os.path.dirname(HERE)), "README.md")) as f:
            section = f.read().split("## See your track on a map\n", 1)[1].split("\n## ", 1)[0]
        blocks = section.split("```")
        log = next(b for b in blocks if b.startswith("\nFECHA "))
        xml = next(b for b in blocks if b.startswith("xml\n"))[4:]
        r = run(["-"], input=log.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(xml, r.stdout.decode())


if __name__ == "__main__":
    unittest.main()

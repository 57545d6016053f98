# SPDX-License-Identifier: MIT
"""From the monitor's log to a GPX track: the real program logs real
captures replayed by the simulated receiver, orvela-gpx converts the log,
and every track point is the position of the GGA sentence that made its
record, worked out here from the sentence's own fields."""

import os
import re
import signal
import subprocess
import unittest
import xml.etree.ElementTree as ET
from datetime import datetime, timezone
from fractions import Fraction

import harness as h

GPX = os.environ["ORVELA_GPX"]
NS = {"g": "http://www.topografix.com/GPX/1/1"}
FIXES_PER_REPLAY = 20   # up to 20 s of a 1 Hz receiver: two to four logged fixes
# Five, three and four decimals of minutes; N/W, S/E; binary bytes, CR LF.
CAPTURES = ("gpsd-ashtech-ac12-binary.nmea", "gpsd-garmin48.nmea", "gpsd-mtk-mt3339.nmea")
LATITUDE = re.compile(rb"^\d{4}(\.\d*)?$")
LONGITUDE = re.compile(rb"^\d{5}(\.\d*)?$")


def sentences(data):
    """(time text, coordinates text, fields) the monitor makes of each GGA line."""
    out = []
    table = None
    for line in h.framed_lines(data):
        if line.startswith(b"$GPGG"):
            hora, coords, table = h.gga_texts(line, table)
            out.append((hora, coords, table))
    return out


def position(fields):
    """(lat, lon, minute decimals of each) of a GGA field table, or None when it has no position."""
    lat, ns, lon, ew = fields[2:6]
    if not (LATITUDE.match(lat) and LONGITUDE.match(lon) and ns in (b"N", b"S") and ew in (b"E", b"W")):
        return None
    return (h.gga_degrees(lat, ns, 2), h.gga_degrees(lon, ew, 3),
            len(lat.partition(b".")[2]), len(lon.partition(b".")[2]))


def seconds_of_day(hora):
    return int(hora[:2]) * 3600 + int(hora[3:5]) * 60 + int(hora[6:8])


class LogToGpx(unittest.TestCase):
    def replay_all(self):
        """Replays each capture into its own monitor, all at once; returns
        [(capture bytes, log text)], one a capture."""
        tmp = h.temp_dir(self)
        runs = []
        try:
            for name in CAPTURES:
                data, sim, path = h.replay_start(tmp, name, FIXES_PER_REPLAY)
                runs.append((data, sim, h.Monitor(args=[path])))
            for _, sim, _ in runs:
                sim.wait(90)
            h.settle()
            for _, _, m in runs:
                m.proc.send_signal(signal.SIGTERM)
                self.assertEqual(m.wait(), 0)
            return [(data, m.log()) for data, _, m in runs]
        finally:
            for _, sim, m in runs:
                m.stop()
                h.end_gpsim(sim)

    def convert(self, log):
        path = os.path.join(h.temp_dir(self), "gpsreg.txt")
        with open(path, "w", encoding="latin-1") as f:
            f.write(log)
        r = subprocess.run([GPX, path], capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return ET.fromstring(r.stdout), r.stderr.decode()

    def check_run(self, data, log):
        lines = log.split("\n")
        self.assertEqual(lines[:2], ["", lines[1]])
        start = datetime.strptime(lines[1], "FECHA %a %b %d %H:%M:%S %Y").replace(tzinfo=timezone.utc)
        records = [(n + 1, l.encode("latin-1").split(b"  ", 1)) for n, l in enumerate(lines) if n >= 3 and l]
        self.assertGreaterEqual(len(records), 2, log)
        # each record to the GGA sentence that made it, in order
        made = sentences(data)
        fixes = []
        skipped = []
        for number, (hora, coords) in records:
            while made and (made[0][0], made[0][1]) != (hora, coords):
                made.pop(0)
            self.assertTrue(made, "no sentence makes %r" % ((hora, coords),))
            where = position(made.pop(0)[2])
            if where is None:
                skipped.append(number)
            else:
                fixes.append((hora, where))
        self.assertGreaterEqual(len(fixes), 2, log)

        root, summary = self.convert(log)
        listed = ", ".join(map(str, skipped[:5])) + (", ..." if len(skipped) > 5 else "")
        self.assertEqual(summary, "orvela-gpx: %d puntos escritos, %d %s%s\n" % (
            len(fixes), len(skipped), "línea saltada" if len(skipped) == 1 else "líneas saltadas",
            " (%s)" % listed if skipped else ""))
        tracks = root.findall("g:trk", NS)
        self.assertEqual(len(tracks), 1)
        self.assertEqual(tracks[0].find("g:name", NS).text, start.strftime("%Y-%m-%d %H:%M:%S UTC"))
        points = tracks[0].findall("g:trkseg/g:trkpt", NS)
        self.assertEqual(len(points), len(fixes))
        times = []
        for p, (hora, (lat, lon, lat_decimals, lon_decimals)) in zip(points, fixes):
            for text, exact, decimals in ((p.get("lat"), lat, lat_decimals), (p.get("lon"), lon, lon_decimals)):
                # printed with three decimals more than the minutes had (at least
                # seven), so it is the exact position to half a unit of the last
                shown = max(decimals + 3, 7)
                self.assertEqual(len(text.partition(".")[2]), shown, text)
                self.assertLessEqual(abs(Fraction(text) - exact), Fraction(1, 2 * 10 ** shown), (text, hora))
                self.assertLess(abs(float(text) - float(exact)), 1e-7)
            t = datetime.strptime(p.find("g:time", NS).text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc)
            self.assertEqual(t.strftime("%H:%M:%S").encode(), hora)
            times.append(t)
        # the first point on the day nearest to the header, the rest in order
        self.assertLessEqual(abs((times[0] - start).total_seconds()), 12 * 3600)
        for (a, (ha, _)), (b, (hb, _)) in zip(zip(times, fixes), zip(times[1:], fixes[1:])):
            self.assertEqual((b - a).total_seconds(), (seconds_of_day(hb) - seconds_of_day(ha)) % 86400)

    def test_every_point_is_the_position_of_its_sentence(self):
        for data, log in self.replay_all():
            with self.subTest(log=log[:40]):
                self.check_run(data, log)


if __name__ == "__main__":
    unittest.main()

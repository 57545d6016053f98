# SPDX-License-Identifier: MIT
"""The position log of a real run: one fix a second for 15 s, then the
program killed outright; every record it printed must be in the file. Two
monitors started in one folder: the log is the first one's alone."""

import os
import shutil
import signal
import subprocess
import time
import unittest
import xml.etree.ElementTree as ET

import harness as h


def sentence(second):
    return h.nmea("GPGGA,1235%02d.00,4807.%04d,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"
                  % (second, second))


TAKEN = "gpsreg.txt lo anota ya otro monitor; este no anota"
GPX_NS = {"g": "http://www.topografix.com/GPX/1/1"}


class Log(unittest.TestCase):
    def test_records_every_5_s_and_none_lost_to_a_kill(self):
        tmp = h.temp_dir(self)
        capture = os.path.join(tmp, "one-a-second.nmea")
        with open(capture, "wb") as f:
            f.write(b"".join(sentence(s) for s in range(16)))
        d = h.scratch_dir()
        self.addCleanup(shutil.rmtree, d, True)
        with open(os.path.join(d, "gpsreg.txt"), "w") as f:
            f.write("an earlier run\n")
        sim, path = h.gpsim(capture, "--rate", "1", "--start-delay", "1.5", "--unplug",
                           link=os.path.join(tmp, "gps"))
        m = h.Monitor(args=[path], cwd=d)
        try:
            sim.wait(40)
            h.settle()
            m.proc.send_signal(signal.SIGKILL)
            self.assertEqual(m.wait(), -signal.SIGKILL)
        finally:
            m.stop()
            h.end_gpsim(sim)
        log = m.log().split("\n")
        self.assertEqual(log[:2], ["an earlier run", ""])
        self.assertTrue(log[2].startswith("FECHA ") and len(log[2]) == 30, log[2])
        self.assertEqual(log[3], "")
        records = [r for r in log[4:] if r]
        self.assertEqual(log[-1], "")
        printed = m.output()[4:]
        self.assertEqual([r.split("  ", 1)[1] for r in records], printed)
        seconds = [int(r[6:8]) for r in records]
        self.assertEqual(seconds[0], 0)
        self.assertGreaterEqual(len(seconds), 3)
        # the first interval is counted from the first turn, before the first fix
        for a, b in zip(seconds[1:], seconds[2:]):
            self.assertIn(b - a, (5, 6), seconds)
        for r in records:
            s = int(r[6:8])
            self.assertEqual(r, "12:35:%02d  48 07.%04d'N 011 31.0000'E" % (s, s))

    def test_two_monitors_in_one_folder_keep_one_log(self):
        d = h.scratch_dir()
        self.addCleanup(shutil.rmtree, d, True)
        first = h.Monitor(cwd=d)
        self.addCleanup(first.stop)
        second = h.Monitor(cwd=d)
        self.addCleanup(second.stop)
        second.wait_error(TAKEN)
        elsewhere = lambda n: h.nmea("GPGGA,1235%02d.00,3351.1234,S,07012.5678,W,1,07,1.2,"
                                     "655.3,M,51.2,M,," % n)
        for n in range(12):                 # both show and print their own fixes
            first.pty.send(sentence(n))
            second.pty.send(elsewhere(n))
            time.sleep(1.0)
        printed = second.output()[4:]
        self.assertGreaterEqual(len(printed), 2)
        self.assertTrue(all(p.startswith("33 51.1234'S ") for p in printed), printed)
        self.assertEqual(second.error_output(), [TAKEN])   # said once
        self.assertEqual(first.error_output(), [])
        # the log holds one header and the first one's records only
        log = first.log().split("\n")
        self.assertEqual(log[0], "")
        self.assertTrue(log[1].startswith("FECHA "))
        records = [r for r in log[3:] if r]
        self.assertEqual([r.split("  ", 1)[1] for r in records], first.output()[4:])
        self.assertTrue(all("'N 011 31.0000'E" in r for r in records), records)
        # and orvela-gpx makes one track of it, all in one place
        r = subprocess.run([os.environ["ORVELA_GPX"], os.path.join(d, "gpsreg.txt")],
                           capture_output=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        gpx = ET.fromstring(r.stdout)
        tracks = gpx.findall("g:trk", GPX_NS)
        self.assertEqual(len(tracks), 1)
        points = tracks[0].findall(".//g:trkpt", GPX_NS)
        self.assertEqual(len(points), len(records))
        self.assertTrue(all(p.get("lat").startswith("48.11") for p in points))
        # the first one killed, its lock goes with it: a new monitor logs
        first.proc.kill()
        first.wait()
        third = h.Monitor(cwd=d)
        self.addCleanup(third.stop)
        third.pty.send(elsewhere(30))
        third.wait_line("33 51.1234'S 070 12.5678'W")
        third.proc.send_signal(signal.SIGTERM)     # two windows of one name: no keys
        self.assertEqual(third.wait(), 0)
        self.assertEqual(third.error_output(), [])
        self.assertTrue(third.log().endswith("\n\n12:35:30  33 51.1234'S 070 12.5678'W\n"))
        self.assertEqual(third.log().count("FECHA "), 2)
        second.proc.send_signal(signal.SIGTERM)
        self.assertEqual(second.wait(), 0)


if __name__ == "__main__":
    unittest.main()

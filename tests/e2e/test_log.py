"""The position log of a real run: one fix a second for 15 s, then the
program killed outright; every record it printed must be in the file."""

import os
import shutil
import signal
import unittest

import harness as h


def sentence(second):
    return h.nmea("GPGGA,1235%02d.00,4807.%04d,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"
                  % (second, second))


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


if __name__ == "__main__":
    unittest.main()

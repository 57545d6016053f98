"""The hints on standard error that say why nothing shows, each on a stream
made to cause it, fed into the real program in Xvfb: a receiver at another
speed, one of another talker, one that sends no GGA, a silent port; and none
for a good receiver, nor for one whose GGA sentences carry no checksum."""

import os
import re
import signal
import time
import unittest

import harness as h

CAPTURE = os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea")   # $GPGGA, 1 Hz, CR LF
WATCHED_S = 30.0
# How every hint ends: the manual page's section and the installed README.
SEE = "Véase man orvela, «DIAGNÓSTICOS», o «Troubleshooting» en /usr/share/doc/orvela/README.md."


def capture_variant(folder, name, change):
    """CAPTURE with change(line) for each of its lines (None drops the line)."""
    with open(CAPTURE, "rb") as f:
        lines = [change(l) for l in f.read().splitlines(keepends=True)]
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"".join(l for l in lines if l is not None))
    return path


def without_gga(line):
    return None if line.startswith(b"$GPGGA") else line


def gga_without_checksum(line):
    """Only the GGA sentences, their "*hh" cut off."""
    return re.sub(rb"\*[0-9A-F]{2}\r\n$", b"\r\n", line) if line.startswith(b"$GPGGA") else None


class Hints(unittest.TestCase):
    def test_each_hint_once_on_the_stream_that_causes_it(self):
        tmp = h.temp_dir(self)
        speed = "pero ninguna sentencia NMEA válida en 5 s"
        talker = "Aviso: llegan sentencias $GNGGA de %s pero ninguna $GPGGA en 10 s"
        no_data = "Aviso: no llega ningún dato de %s"
        no_gga = ("Aviso: llegan sentencias NMEA válidas de %s pero ninguna GGA en 10 s; el "
                  "receptor no envía GGA, y hay que activarla en el propio receptor.")
        no_gga_capture = capture_variant(tmp, "no-gga.nmea", without_gga)
        unchecked_capture = capture_variant(tmp, "unchecked-gga.nmea", gga_without_checksum)
        cases = [
            # name, simulator options (None: a silent pty), hint, after how many s,
            # the capture when not CAPTURE
            ("a receiver at 9600 baud", ["--baud", "9600"], speed, 5, None),
            ("a receiver at 115200 baud", ["--baud", "115200"], speed, 5, None),
            ("a GN talker", ["--talker", "GN"], talker, 10, None),
            ("a silent port", None, no_data, 10, None),
            ("a good GP receiver", [], None, None, None),
            ("RMC, GSA and GSV, no GGA", [], no_gga, 10, no_gga_capture),
            ("GGA without a checksum", [], None, None, unchecked_capture),
        ]
        runs = []
        try:
            # all at once, each its own receiver and monitor, watched for 30 s
            for name, options, hint, after, capture in cases:
                sim = None
                if options is None:
                    m = h.Monitor(linked=True)
                    device = m.pty.path
                else:
                    link = os.path.join(tmp, "gps-%d" % len(runs))
                    sim, device = h.gpsim(capture or CAPTURE, "--loop", *options, link=link)
                    m = h.Monitor(args=[device])
                runs.append((name, hint and hint.replace("%s", device), after, sim, m))
            time.sleep(WATCHED_S)
            for name, hint, after, sim, m in runs:
                with self.subTest(name):
                    said = m.timed_errors()
                    if hint is None:
                        self.assertEqual(said, [])
                        continue
                    self.assertEqual(len(said), 1, said)
                    when, line = said[0]
                    self.assertIn(hint, line)
                    self.assertIn("README", line)
                    self.assertTrue(line.endswith(SEE), line)
                    self.assertGreaterEqual(when - m.started(), after)
                    self.assertLess(when - m.started(), after + 3)
                    # what shows stays as it was: no fix is read of these streams
                    self.assertEqual(m.output()[3:], ["MODO LINUX"])
                    m.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(m.wait(), 0)
        finally:
            for _, _, _, sim, m in runs:
                m.stop()
                if sim:
                    h.end_gpsim(sim)

    def test_the_places_the_hints_name_are_there(self):
        """The section of the manual page and of the README, and the README
        installed where the hints say."""
        self.assertIn("«DIAGNÓSTICOS»", SEE)
        with open(os.path.join(h.ROOT, "dist", "orvela.es.1"), encoding="utf-8") as f:
            self.assertIn(".SH DIAGNÓSTICOS\n", f.read())
        with open(os.path.join(h.ROOT, "README.md"), encoding="utf-8") as f:
            self.assertIn("\n## Troubleshooting\n", f.read())
        with open(os.path.join(h.ROOT, "tests", "install", "expected-files.txt")) as f:
            self.assertIn("share/doc/orvela/README.md", f.read().split())


if __name__ == "__main__":
    unittest.main()

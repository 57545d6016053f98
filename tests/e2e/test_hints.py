"""The hints on standard error that say why nothing shows, each on a stream
made to cause it, fed into the real program in Xvfb: a receiver at another
speed, one of another talker, a silent port; and none for a good receiver."""

import os
import signal
import time
import unittest

import harness as h

CAPTURE = os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea")   # $GPGGA, 1 Hz, CR LF
WATCHED_S = 30.0


class Hints(unittest.TestCase):
    def test_each_hint_once_on_the_stream_that_causes_it(self):
        tmp = h.temp_dir(self)
        speed = "pero ninguna sentencia NMEA válida en 5 s"
        talker = "Aviso: llegan sentencias $GNGGA de %s pero ninguna $GPGGA en 10 s"
        no_data = "Aviso: no llega ningún dato de %s"
        cases = [
            # name, simulator options (None: a silent pty), hint, after how many s
            ("a receiver at 9600 baud", ["--baud", "9600"], speed, 5),
            ("a receiver at 115200 baud", ["--baud", "115200"], speed, 5),
            ("a GN talker", ["--talker", "GN"], talker, 10),
            ("a silent port", None, no_data, 10),
            ("a good GP receiver", [], None, None),
        ]
        runs = []
        try:
            # all at once, each its own receiver and monitor, watched for 30 s
            for name, options, hint, after in cases:
                sim = None
                if options is None:
                    m = h.Monitor(linked=True)
                    device = m.pty.path
                else:
                    link = os.path.join(tmp, "gps-%d" % len(runs))
                    sim, device = h.gpsim(CAPTURE, "--loop", *options, link=link)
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


if __name__ == "__main__":
    unittest.main()

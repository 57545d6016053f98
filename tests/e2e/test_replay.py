# SPDX-License-Identifier: MIT
"""Real receiver captures replayed by the simulated receiver into the real
program: what it logs and prints, how often, and the window after the last fix;
and file:// recordings whose times jump or that cannot be read."""

import os
import unittest

import harness as h

FIXES_PER_REPLAY = 14   # about 14 s of a 1 Hz receiver: three or four logged fixes


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(x == y for y in it) for x in part)


class Replay(unittest.TestCase):
    def replay(self, capture_name):
        tmp = h.temp_dir(self)
        data, sim, path = h.replay_start(tmp, capture_name, FIXES_PER_REPLAY)
        capture = os.path.join(tmp, capture_name)
        m = h.Monitor(args=[path])
        try:
            sim.wait(60)
            h.settle()
            expected = h.expected_records(data)
            self.assertGreaterEqual(len(expected), 5)
            log = m.log().splitlines()
            self.assertEqual(log[:2], ["", log[1]])
            self.assertTrue(log[1].startswith("FECHA "))
            records = [tuple(r.encode("latin-1").split(b"  ", 1)) for r in log[3:]]
            printed = [(t, l) for t, l in m.timed_output()[4:]]
            # every record is what the handler makes of one of the capture's
            # fixes, in order, the first fix first, and each is printed
            self.assertGreaterEqual(len(records), 2)
            self.assertEqual(records[0], expected[0])
            self.assertTrue(is_subsequence(records, expected), records)
            self.assertEqual([l.encode("latin-1") for _, l in printed], [c for _, c in records])
            # the first mark comes with the first turn, before the first fix;
            # from the second record on, one every 5 to 6 s of a 1 Hz stream
            for (t0, _), (t1, _) in zip(printed[1:], printed[2:]):
                self.assertGreater(t1 - t0, 4.5)
                self.assertLess(t1 - t0, 7.0)
            # the receiver has gone: it said so, and the window shows the last
            # fix as the painter makes it of the same bytes, with the lamp out
            m.wait_error("Receptor desconectado: " + path)
            ref = h.paint_reference(os.path.join(tmp, "ref.bmp"), path, capture=capture, lamp=0)
            shot = m.screenshot(os.path.join(tmp, "shot.png"))
            self.assertEqual(h.pixels_differing(shot, ref), 0)
            # which is the last GGA line as sent, every character up to its
            # line end (CR LF or LF alone) in the raw boxes
            last = [l for l in data.split(b"\n") if l.startswith(b"$GPGG")][-1]
            last = last[:-1] if last.endswith(b"\r") else last
            self.assertRegex(last, rb"\*[0-9A-F]{2}$")
            ref = h.paint_reference(os.path.join(tmp, "last.bmp"), path, lines=[last], lamp=0)
            self.assertEqual(h.pixels_differing(shot, ref), 0)
            m.key("Escape", hold=0.3)
            self.assertEqual(m.wait(), 0)
            return records
        finally:
            m.stop()
            h.end_gpsim(sim)

    def test_cr_lf_capture(self):
        self.replay("gpsd-mtk-mt3339.nmea")

    def test_lf_only_capture_keeps_every_character_of_each_line(self):
        records = self.replay("gpsd-telit-he910.nmea")
        self.assertTrue(records)

    def test_southern_eastern_capture_with_three_decimals(self):
        # "4527.458,S,16709.165,E": degrees and minutes apart in both
        records = self.replay("gpsd-garmin48.nmea")
        self.assertEqual(records[0], (b"22:53:08", b"45 27.458'S 167 09.165'E"))
        self.assertTrue(all(c.endswith(b"E") and b"'S 167 " in c for _, c in records), records)

    def test_capture_with_binary_protocol_bytes_and_five_decimals(self):
        # "2037.76012,N,08704.07373,W"
        records = self.replay("gpsd-ashtech-ac12-binary.nmea")
        self.assertEqual(records[0], (b"18:35:30", b"20 37.76012'N 087 04.07373'W"))
        self.assertTrue(all(c.startswith(b"20 37.") and b"'N 087 04." in c for _, c in records),
                        records)


class FileReplay(unittest.TestCase):
    def run_to_the_end(self, device, timeout):
        """Runs the monitor on a recording until it says the receiver is gone;
        returns the monitor and the seconds that took from its start-up."""
        m = h.Monitor(args=[device])
        self.addCleanup(m.stop)
        m.wait_error("Receptor desconectado: " + device, timeout)
        gone = [t for t, e in m.timed_errors() if e == "Receptor desconectado: " + device][0]
        return m, gone - m.started()

    def test_a_jump_of_a_year_in_the_times_is_one_epoch_and_said_once(self):
        tmp = h.temp_dir(self)
        path = os.path.join(tmp, "gpspipe.log")
        year = 365 * 86400
        with open(path, "wb") as f:
            for n, t in enumerate((1709640001, 1709640002, 1709640002 + year, 1709640003 + year)):
                f.write(b"%d.00: " % t + h.fix(n))
        device = "file://" + path
        m, took = self.run_to_the_end(device, 15)
        # four lines a second apart, the first a second after the start
        self.assertLess(abs(took - 4), 0.6, took)
        said = [e for e in m.error_output() if "salta en el tiempo" in e]
        self.assertEqual(said, [device + ": la grabación salta en el tiempo (más de 5 s, o hacia atrás); "
                                "cada salto así se reproduce como de 1 s"])

    def test_a_file_that_cannot_be_read_ends_the_replay_and_is_named(self):
        device = "file:///proc/self/mem"
        m, took = self.run_to_the_end(device, 5)
        self.assertIn("No se puede leer %s: Input/output error" % device, m.error_output())
        self.assertLess(took, 2, took)


if __name__ == "__main__":
    unittest.main()

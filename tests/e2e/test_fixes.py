# SPDX-License-Identifier: MIT
"""Live fixes through the pseudo-terminal: the whole window against a
reference painted from the same sentences, and the lamp following the fix;
as the launcher runs the monitor (waiting for what arrives, presenting only
what changed, leaving alone what already shows) the window is the same as
the program with no setting paints it."""

import os
import unittest

import harness as h

NO_FIX = b"$GPGGA,123521.00,,,,,0,00,99.99,,,,,,*60"
SOUTH_WEST = b"$GPGGA,094104.00,3351.1234,S,07012.5678,W,2,07,1.2,655.3,M,51.2,M,,*75"


class Fixes(unittest.TestCase):
    ENV = None   # the program with no setting

    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.m = h.Monitor(env=self.ENV)

    def tearDown(self):
        self.m.stop()

    def expect_window(self, name, lines):
        ref = h.paint_reference(os.path.join(self.tmp, name + ".bmp"), self.m.pty.path,
                                lines=lines)
        shot = self.m.screenshot(os.path.join(self.tmp, name + ".png"))
        self.assertEqual(h.pixels_differing(shot, ref), 0, name)

    def test_the_complete_example_fills_the_window(self):
        self.m.pty.send(h.COMPLETE + b"\r\n")
        self.m.wait_line("48 07.0380'N 011 31.0000'E")
        h.settle()
        self.expect_window("complete", [h.COMPLETE])

    def test_lamp_darkens_and_lights_with_the_fix_quality(self):
        # past the first turn, whose interval mark would allow a second record
        h.settle()
        sequence = []
        for name, line in (("lit", h.COMPLETE), ("dark", NO_FIX), ("lit again", SOUTH_WEST)):
            with self.subTest(name):
                sequence.append(line)
                self.m.pty.send(line + b"\r\n")
                h.settle()
                self.expect_window(name.replace(" ", "-"), sequence)
        # only the first fix was logged: the interval has not run out
        self.assertEqual(self.m.log().splitlines()[3:], ["12:35:19  48 07.0380'N 011 31.0000'E"])

    def test_other_sentences_leave_the_boxes_as_they_were(self):
        lines = [h.COMPLETE,
                 b"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
                 b"$GNGGA,123600.00,1111.1111,S,02222.2222,W,0,03,0.9,5.4,M,46.9,M,,*69"]
        self.m.pty.send(b"".join(l + b"\r\n" for l in lines))
        h.settle()
        self.expect_window("others", lines[:1])


class FixesAsTheLauncherRunsIt(Fixes):
    ENV = {"ORVELA_ESPERA": "eventos", "ORVELA_PRESENTA": "cambios", "ORVELA_EMISOR": "GP"}


if __name__ == "__main__":
    unittest.main()

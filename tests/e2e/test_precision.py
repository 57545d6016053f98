# SPDX-License-Identifier: MIT
"""The precision page on the real binary in Xvfb: a real RTK receiver's
capture replayed on a pty while the main page shows, then Tab three times
to the page, against the page painted by the real painters from the same
bytes; "r" empties the samples on this page and nowhere else, "f" and "m"
repaint it. (Escape, EXIT, the window's close and the device box on every
page other than the main page are tested in test_cielo; the main page after
a round of Tab in test_screen.)"""

import os
import subprocess
import unittest

import harness as h

TRIMBLE = os.path.join(h.DATA, "gpsd-trimble-rtk.nmea")   # GGA of qualities 2 (DGPS) and 4 (RTK fijo)
TABS_TO_PAGE = 3          # main, satellites, sentences, precision
# The clock's value box: the monitor's system clock of the turn against the
# painter's, which reads none: left out of the comparisons with samples.
RELOJ_BOX = (467, 116, 150, 25)
DGPS, RTK_FIJO = (0, 80, 220), (140, 0, 180)
SCATTER = (21, 166, 209, 209)   # the scatter's frame and what is inside it
STRIP = (330, 170, 300, 201)


def box_rgb(path, box):
    """The rectangle box (x, y, w, h) of the picture, its pixels' bytes r, g, b."""
    x, y, w, hh = box
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, hh, x, y), "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout


def coloured(path, box, colour):
    """Pixels of the rectangle box (x, y, w, h) of the picture in `colour`."""
    data = box_rgb(path, box)
    return sum(1 for i in range(0, len(data), 3) if tuple(data[i:i + 3]) == colour)


def ggas(path, talkers):
    """The GGA sentences of the capture of the given talkers."""
    with open(path, "rb") as f:
        return [l for l in f.read().splitlines() if l[3:6] == b"GGA" and l[1:3] in talkers]


class PrecisionPage(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)

    def tab(self, m, times=1):
        # focused first, so that the release reaches the window too
        for _ in range(times):
            h.tap_key(m.window(), "Tab", 0.05)
            h.settle(0.3)

    def same_page(self, shot, ref):
        """Pixels in which the shot differs from the reference, the clock's box left out."""
        return h.pixels_differing(h.masked(shot, RELOJ_BOX, self.tmp), h.masked(ref, RELOJ_BOX, self.tmp))

    def page_ref(self, name, device, **kw):
        return h.paint_reference(os.path.join(self.tmp, name + ".bmp"), device,
                                 steps=("-t", "tab") * TABS_TO_PAGE, **kw)

    def test_a_real_rtk_capture_is_drawn_as_the_painters_draw_it(self):
        """The capture goes out while the main page shows; its samples are
        there when the page comes, each in its quality's colour."""
        for setting, talkers, colours in (("GP", (b"GP",), (DGPS,)),
                                          ("todos", (b"GP", b"GN"), (DGPS, RTK_FIJO))):
            with self.subTest(setting):
                sim, path = h.gpsim(TRIMBLE, "--rate", "100", "--start-delay", "1")
                self.addCleanup(h.end_gpsim, sim)
                env = {"ORVELA_EMISOR": setting}
                m = h.Monitor(args=[path], env=env)
                self.addCleanup(m.stop)
                h.settle(5)   # 1 s, then 244 lines at 100 a second
                self.tab(m, TABS_TO_PAGE)
                shot = m.screenshot(os.path.join(self.tmp, "shot-%s.png" % setting))
                m.stop()
                ref = self.page_ref("ref-" + setting, path, capture=TRIMBLE, env=env)
                empty = self.page_ref("empty-" + setting, path, env=env)
                self.assertEqual(self.same_page(shot, ref), 0)
                self.assertGreater(h.pixels_differing(ref, empty), 1000)
                qualities = {l.split(b",")[6] for l in ggas(TRIMBLE, talkers)}
                self.assertEqual(qualities, {b"2", b"4"} if len(colours) == 2 else {b"2"})
                for colour in colours:
                    self.assertGreater(coloured(shot, STRIP, colour), 0, colour)
                # the fixes of DGPS wander about the mean (those of RTK fijo
                # lie under the last one's cross)
                self.assertGreater(coloured(shot, SCATTER, DGPS), 10)
                # the clock: the system's less the last sample's time of day, not "-"
                self.assertNotEqual(box_rgb(shot, RELOJ_BOX), box_rgb(empty, RELOJ_BOX))

    def test_r_empties_the_samples_on_this_page_only_and_f_and_m_repaint_it(self):
        m = h.Monitor()
        try:
            with open(TRIMBLE, "rb") as f:
                m.pty.send(f.read())
            h.settle()
            # "r" on every other page leaves them
            for _ in range(TABS_TO_PAGE):
                m.key("r")
                h.settle(0.3)
                self.tab(m)
            full_ref = self.page_ref("full", m.pty.path, capture=TRIMBLE)
            self.assertEqual(self.same_page(m.screenshot(os.path.join(self.tmp, "full.png")), full_ref), 0)
            # "m" and "f" repaint the page, samples and all
            for key in ("m", "f", "f"):
                with self.subTest(key):
                    m.key(key)
                    h.settle()
                    shot = m.screenshot(os.path.join(self.tmp, "after-%s.png" % key))
                    self.assertEqual(self.same_page(shot, full_ref), 0)
            # on this page it empties them: a new survey, as at the start
            m.key("r")
            h.settle()
            emptied = m.screenshot(os.path.join(self.tmp, "emptied.png"))
            self.assertEqual(h.pixels_differing(emptied, self.page_ref("empty", m.pty.path)), 0)
            # the next fix is the survey's first sample
            m.pty.send(h.COMPLETE + b"\r\n")
            h.settle()
            first = m.screenshot(os.path.join(self.tmp, "first.png"))
            self.assertEqual(self.same_page(first, self.page_ref("first", m.pty.path,
                                                                 lines=[h.COMPLETE])), 0)
            self.assertTrue(m.running())
        finally:
            m.stop()


if __name__ == "__main__":
    unittest.main()

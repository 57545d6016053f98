# SPDX-License-Identifier: MIT
"""The sentences page on the real binary in Xvfb: reached with Tab, its rows
and counts for captures with bad checksums and binary packets against the
page painted by the real painters from the same bytes, the keys on it, and
Tab back to the main page."""

import os
import subprocess
import unittest

import harness as h

TABS_TO_PAGE = 2          # main, satellites, sentences
AGED_S = 12.0             # every rate counts the last 10 whole seconds: then all are 0.0


def capture_bytes(name):
    with open(os.path.join(h.DATA, name), "rb") as f:
        return f.read()


def not_white(path, box):
    """Number of pixels of the rectangle box (x, y, w, h) of the picture that are not white."""
    x, y, w, hh = box
    data = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, hh, x, y), "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout
    return sum(1 for i in range(0, len(data), 3) if data[i:i + 3] != b"\xff\xff\xff")


class SentencesPage(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)

    def shot(self, m, name):
        return m.screenshot(os.path.join(self.tmp, name + ".png"))

    def tab(self, m, times):
        # focused first, so that the release reaches the window too
        for _ in range(times):
            h.tap_key(m.window(), "Tab", 0.05)
            h.settle(0.3)

    def to_page(self, m):
        self.tab(m, TABS_TO_PAGE)

    def test_rows_and_counts_of_captures_with_bad_checksums_and_binary(self):
        for name in ("gpsd-ublox8-ubx-mixed.nmea", "gpsd-ashtech-ac12-binary.nmea",
                     "gpsd-gps320fw-coldboot.nmea"):
            with self.subTest(name):
                m = h.Monitor()
                try:
                    self.to_page(m)
                    m.pty.send(capture_bytes(name))
                    h.settle(AGED_S)
                    shot = self.shot(m, "page-" + name)
                    m.key("Escape", hold=0.3)
                    self.assertEqual(m.wait(), 0)
                    ref = h.paint_sentences(os.path.join(self.tmp, name + ".bmp"), m.pty.path,
                                            os.path.join(h.DATA, name))
                    self.assertEqual(h.pixels_differing(shot, ref), 0)
                finally:
                    m.stop()

    def test_the_row_of_the_types_past_the_24th_is_named_otros(self):
        """26 sentence types: the 25th row is "otros", with two. Its name's
        cell is not blank, and the page is as the painters draw it."""
        m = h.Monitor()
        try:
            self.to_page(m)
            types = b"".join(h.nmea("GPX%d,1" % (10 + i)) for i in range(26))
            m.pty.send(types)
            h.settle(AGED_S)
            shot = self.shot(m, "otros")
            m.key("Escape", hold=0.3)
            self.assertEqual(m.wait(), 0)
            capture = os.path.join(self.tmp, "types.nmea")
            with open(capture, "wb") as f:
                f.write(types)
            ref = h.paint_sentences(os.path.join(self.tmp, "types.bmp"), m.pty.path, capture)
            self.assertEqual(h.pixels_differing(shot, ref), 0)
            # the third column's fifth row below its header: its name's cell
            self.assertGreater(not_white(shot, (428, 331, 50, 15)), 0)
        finally:
            m.stop()

    def test_m_and_f_repaint_the_page_and_tab_comes_back_to_main(self):
        m = h.Monitor()
        try:
            start = self.shot(m, "start")
            self.to_page(m)
            h.settle(1.2)   # a second passes: nothing came, nothing changes
            page = self.shot(m, "page")
            self.assertGreater(h.pixels_differing(page, start), 0)
            for key in ("m", "f", "f"):
                with self.subTest(key):
                    m.key(key)
                    h.settle()
                    self.assertEqual(h.pixels_differing(self.shot(m, "after-" + key), page), 0)
            self.tab(m, h.PAGES - TABS_TO_PAGE)
            h.settle()
            self.assertEqual(h.pixels_differing(self.shot(m, "back"), start), 0)
            self.to_page(m)
            m.key("Escape", hold=0.3)
            self.assertEqual(m.wait(), 0)
            ref = h.paint_sentences(os.path.join(self.tmp, "empty.bmp"), m.pty.path)
            self.assertEqual(h.pixels_differing(page, ref), 0)
        finally:
            m.stop()


if __name__ == "__main__":
    unittest.main()

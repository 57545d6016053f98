# SPDX-License-Identifier: MIT
"""The window's pixels against reference pictures painted on the dummy
driver from the same data files, the keys that repaint, and the mouse."""

import os
import subprocess
import unittest

import harness as h

SILENCE = 5.5   # seconds without a GGA line after which the lamp is out (5 s)


class Screen(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.m = h.Monitor()
        self.start = h.paint_reference(os.path.join(self.tmp, "start.bmp"), self.m.pty.path)

    def tearDown(self):
        self.m.stop()

    def shot(self, name):
        return self.m.screenshot(os.path.join(self.tmp, name + ".png"))

    def test_start_screen_is_exactly_the_reference(self):
        h.settle()
        self.assertEqual(h.pixels_differing(self.shot("window"), self.start), 0)

    def test_keys_f_and_m_repaint_the_whole_screen(self):
        fix = h.paint_reference(os.path.join(self.tmp, "fix.bmp"), self.m.pty.path,
                                lines=[h.COMPLETE])
        repainted = h.paint_reference(os.path.join(self.tmp, "repainted.bmp"), self.m.pty.path,
                                      lines=[h.COMPLETE], repaint=True)
        for key in ("f", "m", "F", "M"):
            with self.subTest(key):
                self.m.pty.send(h.COMPLETE + b"\r\n")
                h.settle()
                self.assertEqual(h.pixels_differing(self.shot("fix-" + key), fix), 0)
                # the repaint puts the captions back and keeps the lamp lit
                shift = ["shift"] if key.isupper() else []
                self.m.key("+".join(shift + [key.lower()]))
                h.settle()
                shot = self.shot("after-" + key)
                self.assertGreater(h.pixels_differing(shot, fix), 0)
                self.assertEqual(h.pixels_differing(shot, repainted), 0)
                self.assertTrue(self.m.running())
        self.m.key("Escape", hold=0.3)
        self.assertEqual(self.m.wait(), 0)

    def test_clicks_away_from_exit_change_nothing(self):
        for x, y in ((160, 440), (510, 440), (10, 440), (50, 455), (300, 300)):
            with self.subTest((x, y)):
                self.m.click(x, y)
                h.settle(0.3)
                self.assertTrue(self.m.running())
        self.assertEqual(h.pixels_differing(self.shot("clicked"), self.start), 0)
        self.m.key("Escape", hold=0.3)
        self.assertEqual(self.m.wait(), 0)


class TabRound(unittest.TestCase):
    """Real Tab presses round every page back to the main page."""

    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.m = h.Monitor()
        self.addCleanup(self.m.stop)

    def shot(self, name):
        return self.m.screenshot(os.path.join(self.tmp, name + ".png"))

    def round(self, each_page):
        """Tab on every page, each_page(n) run on the n-th page before its Tab."""
        for n in range(h.PAGES):
            each_page(n)
            # focused first, so that the release reaches the window too
            h.tap_key(self.m.window(), "Tab", 0.05)
            h.settle()

    def test_after_a_round_the_window_shows_what_it_showed_before(self):
        # a receiver that goes on sending the same fix: the lamp stays lit
        def same_fix(_):
            self.m.pty.send(h.COMPLETE + b"\r\n")
            h.settle(0.3)
        same_fix(0)
        before = self.shot("before")
        self.assertEqual(h.pixels_differing(
            before, h.paint_reference(os.path.join(self.tmp, "fix.bmp"), self.m.pty.path,
                                      lines=[h.COMPLETE])), 0)
        self.round(same_fix)
        self.assertEqual(h.pixels_differing(self.shot("after"), before), 0)
        # a new fix on the next page, then a silence that puts the lamp out:
        # back on the main page both show at once, as had it never left it
        later = h.fix(7)

        def new_fix_then_silence(n):
            if n == 1:
                self.m.pty.send(later)
                h.settle(SILENCE)
        self.round(new_fix_then_silence)
        expected = h.paint_reference(os.path.join(self.tmp, "later.bmp"), self.m.pty.path,
                                     lines=[h.COMPLETE, later.rstrip()], lamp=0)
        self.assertEqual(h.pixels_differing(self.shot("after-silence"), expected), 0)
        self.assertTrue(self.m.running())


class ReadmeScreenshot(unittest.TestCase):
    def test_the_readme_shows_what_the_program_paints(self):
        # tools/readme-screenshot: the first 40 lines of a capture on /tmp/gps0
        tmp = h.temp_dir(self)
        with open(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "rb") as f:
            lines = f.read().splitlines(keepends=True)[:40]
        capture = os.path.join(tmp, "first-lines.nmea")
        with open(capture, "wb") as f:
            f.write(b"".join(lines))
        ref = h.paint_reference(os.path.join(tmp, "ref.bmp"), "/tmp/gps0", capture=capture)
        shot = os.path.join(h.ROOT, "docs", "screenshot.png")
        self.assertEqual(h.pixels_differing(shot, ref), 0)


def crop(path, box, out):
    """Writes the rectangle box (x, y, w, h) of the picture at `path` to `out`."""
    x, y, w, hh = box
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, hh, x, y), "+repage", out],
                   check=True)
    return out


class DeviceBox(unittest.TestCase):
    """Started with the launcher's settings, the main page cuts a long DEVICE at its box."""

    BOX_END = 190 + 160          # the device box: x 190, 160 wide, at y 430
    RIGHT_OF_BOX = (BOX_END, 430, 640 - BOX_END, 25)
    LAUNCHER = {"ORVELA_VELOCIDAD": "38400", "ORVELA_EMISOR": "GP"}   # as dist/orvela.in sets them

    def test_a_long_device_is_cut_at_its_box(self):
        tmp = h.temp_dir(self)
        folder = os.path.join(tmp, "receptores-del-laboratorio")
        os.mkdir(folder)
        pty = h.Pty(os.path.join(folder, "gps-de-la-azotea"))
        self.addCleanup(pty.close)
        m = h.Monitor(args=[pty.path], env=self.LAUNCHER)
        self.addCleanup(m.stop)
        h.settle()
        shot = m.screenshot(os.path.join(tmp, "long.png"))
        self.assertEqual(h.pixels_differing(shot, h.paint_reference(
            os.path.join(tmp, "long.bmp"), pty.path, env=self.LAUNCHER)), 0)
        # right of the box, what a device that fits leaves there
        short = h.paint_reference(os.path.join(tmp, "short.bmp"), "/dev/gps", env=self.LAUNCHER)
        self.assertEqual(h.pixels_differing(crop(shot, self.RIGHT_OF_BOX, os.path.join(tmp, "a.png")),
                                            crop(short, self.RIGHT_OF_BOX, os.path.join(tmp, "b.png"))),
                         0)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)


class ExitButton(unittest.TestCase):
    def test_any_mouse_button_on_exit_ends_with_status_0(self):
        for button in (1, 2, 3):
            with self.subTest(button=button):
                m = h.Monitor()
                m.window()
                m.click(11, 431, button)
                self.assertEqual(m.wait(), 0)
                self.assertEqual(m.output()[-1], "MODO LINUX")
                m.stop()


if __name__ == "__main__":
    unittest.main()

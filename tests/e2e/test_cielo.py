"""The satellites page in the real program in Xvfb: Tab to it and back,
what the main page goes on doing meanwhile, and the keys, the EXIT button
and the window's close on it."""

import os
import unittest

import harness as h


class PageSwitch(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.m = h.Monitor()
        self.addCleanup(self.m.stop)

    def shot(self, name):
        return self.m.screenshot(os.path.join(self.tmp, name + ".png"))

    def ref(self, name, **kw):
        return h.paint_reference(os.path.join(self.tmp, name + ".bmp"), self.m.pty.path, **kw)

    def tab(self):
        # focused first, so that the release reaches the window too: a Tab
        # whose release SDL never saw would make the next press a repeat
        h.tap_key(self.m.window(), "Tab", 0.05)
        h.settle()

    def test_tab_shows_the_page_and_back_the_main_page_as_m_repaints_it(self):
        sky = self.ref("sky", steps=("-t", "tab"))
        self.tab()
        self.assertEqual(h.pixels_differing(self.shot("sky"), sky), 0)
        # meanwhile the GGA handler, the log and standard output go on as on
        # the main page; only the main page's painting waits
        coords = h.gga_texts(h.COMPLETE)[1].decode()
        self.m.pty.send(h.COMPLETE + b"\r\n")
        self.m.wait_line(coords)
        h.settle()
        self.assertIn("12:35:19  " + coords, self.m.log())
        self.assertEqual(h.pixels_differing(self.shot("sky-after-gga"), sky), 0)
        # nor does the lamp put out by the silence paint over the page
        h.settle(5.5)
        self.assertEqual(h.pixels_differing(self.shot("sky-after-silence"), sky), 0)
        for _ in range(h.PAGES - 1):
            self.tab()
        back = self.shot("back")
        self.assertEqual(h.pixels_differing(back, self.ref("main", lines=[h.COMPLETE],
                                                             steps=("-g", "0", "-k", "f"))), 0)
        self.m.key("m")
        h.settle()
        self.assertEqual(h.pixels_differing(self.shot("after-m"), back), 0)
        # the main page paints each GGA again
        self.m.pty.send(h.COMPLETE + b"\r\n")
        h.settle()
        self.assertEqual(h.pixels_differing(self.shot("main-fix"),
                                            self.ref("fix", lines=[h.COMPLETE])), 0)

    def test_f_and_m_repaint_the_page_showing(self):
        sky = self.ref("sky", steps=("-t", "tab"))
        self.tab()
        for key in ("m", "f", "f"):
            with self.subTest(key):
                self.m.key(key)
                h.settle()
                self.assertEqual(h.pixels_differing(self.shot("sky-" + key), sky), 0)
                self.assertTrue(self.m.running())



class EndsOnThePage(unittest.TestCase):
    def test_escape_exit_and_close_end_the_program_on_the_page(self):
        ends = [("Escape", lambda m: m.key("Escape", hold=0.3)),
                ("EXIT", lambda m: m.click(11, 431)),
                ("close", lambda m: m.close_window())]
        for name, end in ends:
            with self.subTest(name):
                m = h.Monitor()
                self.addCleanup(m.stop)
                h.tap_key(m.window(), "Tab", 0.05)
                h.settle()
                end(m)
                self.assertEqual(m.wait(), 0)


if __name__ == "__main__":
    unittest.main()

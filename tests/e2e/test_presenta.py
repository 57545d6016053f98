# SPDX-License-Identifier: MIT
"""The monitor as the launcher runs it (ORVELA_ESPERA=eventos,
ORVELA_PRESENTA=cambios): a fix is handled as it arrives, not at the next
100 ms turn; only the rectangles drawn are sent to the X server, and after
a session of fixes on every page the window still shows every pixel the
painters drew. What SDL holds is the frame drawn: unmapping
and mapping the window again makes SDL put all of it on the screen, so the
window before and after that must be the same picture."""

import os
import random
import signal
import subprocess
import time
import unittest

import harness as h

LAUNCHER = {"ORVELA_ESPERA": "eventos", "ORVELA_PRESENTA": "cambios",
            "ORVELA_VELOCIDAD": "38400", "ORVELA_EMISOR": "todos"}
CAPTURE = os.path.join(h.DATA, "gpsd-ublox-zed-f9p.nmea")   # fixes, satellites, many types
FIXES_S = 1.5       # fixes arriving on a page before it is looked at
QUIET_S = 0.3       # the stream held, the window left to settle
MONITORS = 5        # each logs the first fix it gets, once
AT_ONCE_S = 0.04    # a fix on standard output this soon after its last byte: a 100 ms sleep
                    # would let all five in that soon once in a hundred runs
ATTEMPTS = 3        # a page's rates may age between the two pictures: fixes again, look again


class WakeOnArrival(unittest.TestCase):
    def test_a_fix_is_handled_as_its_last_byte_arrives(self):
        monitors = []
        for _ in range(MONITORS):
            monitors.append(h.Monitor(env=LAUNCHER))
            self.addCleanup(monitors[-1].stop)
        line = h.fix(1)
        coordinates = h.gga_texts(line.rstrip(b"\r\n"))[1].decode("latin-1")
        delays = []
        for m in monitors:
            time.sleep(random.uniform(0, 0.1))   # anywhere in a 100 ms turn
            sent = time.monotonic()
            m.pty.send(line)
            m.wait_line(coordinates)
            delays.append(dict(zip(m.lines, m.times))[coordinates] - sent)
        self.assertLess(max(delays), AT_ONCE_S, delays)


def reads(pid):
    """How many read calls the process has made (the port's; the X
    connection is read with recvmsg, which this does not count)."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("syscr:"):
                return int(line.split()[1])
    raise AssertionError("no syscr")


class ReadsOfAPage(unittest.TestCase):
    WINDOW_S = 2.0

    def test_a_page_shown_at_its_refresh_reads_the_port_then_not_at_each_line(self):
        # the F9P at the full line rate: 67 lines a second, a wake and two reads
        # (the line, then nothing more) each on the main page
        sim, path = h.gpsim(CAPTURE, "--wire", "--loop")
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[path], env=LAUNCHER)
        self.addCleanup(m.stop)
        h.settle(1.0)
        per_s = {}
        for page in range(h.PAGES):
            if page:
                h.tap_key(m.window(), "Tab", 0.05)
                h.settle(0.5)
            before = reads(m.proc.pid)
            time.sleep(self.WINDOW_S)
            per_s[page] = (reads(m.proc.pid) - before) / self.WINDOW_S
        self.assertGreater(per_s[0], 100, per_s)
        # the others: two a refresh, ten refreshes a second
        for page in range(1, h.PAGES):
            self.assertLess(per_s[page], 40, per_s)
        self.assertTrue(m.running())


class PresentOnlyChanges(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.sim, path = h.gpsim(CAPTURE, "--wire", "--loop")
        self.addCleanup(h.end_gpsim, self.sim)
        self.m = h.Monitor(args=[path], env=LAUNCHER)
        self.addCleanup(self.m.stop)

    def shot(self, name):
        return self.m.screenshot(os.path.join(self.tmp, name + ".png"))

    def expose(self):
        """Unmaps and maps the window: SDL answers the exposure with its whole frame."""
        w = self.m.window()
        subprocess.run(["xdotool", "windowunmap", "--sync", w], check=True)
        subprocess.run(["xdotool", "windowmap", "--sync", w], check=True)
        h.settle(QUIET_S)

    def window_and_frame(self, name):
        """Lets fixes arrive, holds the stream, and returns the pixels in
        which the window differs from the frame SDL holds."""
        self.sim.send_signal(signal.SIGCONT)
        time.sleep(FIXES_S)
        self.sim.send_signal(signal.SIGSTOP)
        h.settle(QUIET_S)
        window = self.shot(name + "-window")
        self.expose()
        return h.pixels_differing(window, self.shot(name + "-frame"))

    def test_after_fixes_on_every_page_the_window_is_the_frame_drawn(self):
        self.addCleanup(self.sim.send_signal, signal.SIGCONT)
        for n in range(h.PAGES + 1):   # round to the main page again
            with self.subTest(page=n):
                differing = [self.window_and_frame("page%d-%d" % (n, a)) for a in range(ATTEMPTS)]
                self.assertIn(0, differing)
            h.tap_key(self.m.window(), "Tab", 0.05)
        self.assertTrue(self.m.running())
        self.m.key("Escape", hold=0.1)
        self.assertEqual(self.m.wait(), 0)


if __name__ == "__main__":
    unittest.main()

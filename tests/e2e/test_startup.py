# SPDX-License-Identifier: MIT
"""Start-up, the exit statuses and the ways the monitor ends, on the real
binary in Xvfb with a pseudo-terminal as its serial port."""

import errno
import fcntl
import os
import shutil
import signal
import subprocess
import time
import unittest

import harness as h

COMPOSE_WAIT_S = 3   # the window is up well before: SDL opens its input method as it starts

class Startup(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.m = None

    def tearDown(self):
        if self.m:
            self.m.stop()

    def test_lines_caption_and_size(self):
        self.m = h.Monitor()
        w = self.m.window()
        name = subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                              text=True).stdout.strip()
        self.assertEqual(name, "Monitor de GPS")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", w], capture_output=True,
                                  text=True).stdout
        self.assertIn("Geometry: 640x480", geometry)
        p = self.m.pty.path
        self.assertEqual(self.m.output(), [h.BIN, p, "Monitorizar GPS " + p, "MODO LINUX"])

    def test_bytes_waiting_before_the_loop_are_never_handed_on(self):
        pty = h.Pty()
        pty.send(h.COMPLETE + b"\r\n" + h.COMPLETE + b"\r\n$GPGGA,12")
        self.m = h.Monitor(args=[pty.path])
        h.settle(1.0)
        pty.send(b"3520.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n")
        h.settle(1.0)
        self.m.key("Escape", hold=0.3)
        self.assertEqual(self.m.wait(), 0)
        # nothing was logged or printed: the tail of a sentence is not GGA
        self.assertEqual(self.m.output()[-1], "MODO LINUX")
        self.assertEqual(self.m.log().count("\n"), 3)
        pty.close()

    def test_ways_to_end_with_status_0(self):
        ends = {
            "Escape held": lambda m: m.key("Escape", hold=0.3),
            "window closed": lambda m: m.close_window(),
            "SIGTERM": lambda m: m.proc.send_signal(signal.SIGTERM),
            "SIGINT": lambda m: m.proc.send_signal(signal.SIGINT),
            "SIGHUP": lambda m: m.proc.send_signal(signal.SIGHUP),
            "SIGQUIT": lambda m: m.proc.send_signal(signal.SIGQUIT),
            "EXIT clicked": lambda m: m.click(50, 440),
        }
        for name, end in ends.items():
            with self.subTest(name):
                m = self.m = h.Monitor()
                m.window()
                m.pty.send(h.COMPLETE + b"\r\n")
                m.wait_line("48 07.0380'N 011 31.0000'E")
                end(m)
                self.assertEqual(m.wait(), 0)
                # the log was closed with its record in it
                self.assertTrue(m.log().endswith("12:35:19  48 07.0380'N 011 31.0000'E\n"))
                m.stop()

    def test_closed_standard_descriptors_never_reach_the_receiver(self):
        # the monitor's first messages: the banner, "MODO LINUX", a fix's
        # coordinates, and on standard error that the log is another's
        for closed in ((2,), (1, 2), (0, 1, 2)):
            with self.subTest(closed=closed):
                pty = h.Pty()
                self.addCleanup(pty.close)
                d = h.temp_dir(self)
                for f in h.DATA_FILES:
                    os.symlink(os.path.join(h.ASSETS, f), os.path.join(d, f))
                log = os.open(os.path.join(d, "gpsreg.txt"), os.O_WRONLY | os.O_CREAT, 0o644)
                self.addCleanup(os.close, log)
                fcntl.flock(log, fcntl.LOCK_EX)
                p = subprocess.Popen([h.BIN, pty.path], cwd=d, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=lambda: [os.close(fd) for fd in closed])
                try:
                    subprocess.run(["xdotool", "search", "--sync", "--name", "^%s$" % h.TITLE],
                                   capture_output=True, timeout=10, check=True)
                    h.settle()
                    pty.send(h.COMPLETE + b"\r\n")
                    h.settle(1.0)
                    fds = {n: os.readlink("/proc/%d/fd/%d" % (p.pid, n)) for n in (0, 1, 2)}
                    p.send_signal(signal.SIGTERM)
                    self.assertEqual(p.wait(10), 0)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                os.set_blocking(pty.master, False)
                try:
                    written = os.read(pty.master, 4096)
                except BlockingIOError:
                    written = b""
                self.assertEqual(written, b"")
                self.assertEqual(fds, {0: "/dev/null", 1: "/dev/null", 2: "/dev/null"})

    def test_the_window_reads_no_compose_table(self):
        """The window reads keys, never typed text: the compose table the
        user names (parsed, the locale's is half a megabyte) is never read."""
        table = os.path.join(h.temp_dir(self), "Compose")
        os.mkfifo(table)
        m = h.Monitor(env={"XCOMPOSEFILE": table})
        self.addCleanup(m.stop)
        read = False
        end = time.monotonic() + COMPOSE_WAIT_S
        while not read and time.monotonic() < end:
            try:   # a writer opens a FIFO without blocking only once a reader has it open
                os.close(os.open(table, os.O_WRONLY | os.O_NONBLOCK))
                read = True   # and closing it gives that reader an empty table
            except OSError as e:
                self.assertEqual(e.errno, errno.ENXIO)
                time.sleep(0.05)
        self.assertFalse(read)
        m.window()
        m.key("Escape", hold=0.1)
        self.assertEqual(m.wait(), 0)

    def test_missing_device(self):
        d = h.scratch_dir()
        r = subprocess.run([h.BIN, os.path.join(d, "no-such-port")], cwd=d,
                           capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 255)
        self.assertTrue(r.stdout.endswith("Error puerto de comunicaciones\n"), r.stdout)
        self.assertEqual(r.stderr, "No se puede abrir %s: No such file or directory\n"
                         % os.path.join(d, "no-such-port"))
        # no window was opened and no log written
        self.assertFalse(os.path.exists(os.path.join(d, "gpsreg.txt")))
        shutil.rmtree(d)

    def test_a_quick_escape_tap_ends_the_program(self):
        # taps shorter than a turn (100 ms): the key is up again by the time
        # the events are polled
        taps = [0, 0.02, 0.05]
        times = 10
        ended = {}
        for hold in taps:
            for n in range(times):
                m = self.m = h.Monitor()
                h.tap_key(m.window(), "Escape", hold)
                try:
                    status = m.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    status = "still running"
                ended.setdefault(hold, []).append(status)
                m.stop()
        self.assertEqual(ended, {hold: [0] * times for hold in taps})

    def _start_failing(self, files, env=None):
        pty = h.Pty()
        d = h.scratch_dir(files)
        r = subprocess.run([h.BIN, pty.path], cwd=d, capture_output=True, text=True,
                           timeout=20, env=dict(os.environ, **(env or {})))
        pty.close()
        return r, d

    def test_missing_data_files_and_display(self):
        cases = [
            ("no background", ("orvela1.png", "tarvo.ttf"), None, 1, "Error al cargar orvela2.jpg\n"),
            ("no pictures", ("tarvo.ttf",), None, 1, "Error al cargar orvela2.jpg\n"),
            ("no sprite sheet", ("orvela2.jpg", "tarvo.ttf"), None, 1, "Error al cargar orvela1.png\n"),
            ("no font", ("orvela2.jpg", "orvela1.png"), None, 2, "Error cargando Font\n"),
            ("no display", h.DATA_FILES, {"DISPLAY": ":999", "SDL_VIDEODRIVER": "x11"}, 1, None),
        ]
        for name, files, env, status, message in cases:
            with self.subTest(name):
                r, d = self._start_failing(files, env)
                self.assertEqual(r.returncode, status)
                lines = r.stdout.splitlines(keepends=True)
                self.assertTrue(lines[2].startswith("Monitorizar GPS "))
                if message:
                    self.assertEqual(lines[3:], [message])
                    # the log was opened before the files were loaded
                    with open(os.path.join(d, "gpsreg.txt")) as f:
                        self.assertTrue(f.read().startswith("\nFECHA "))
                else:
                    self.assertEqual(lines[3:], [])
                    self.assertFalse(os.path.exists(os.path.join(d, "gpsreg.txt")))
                shutil.rmtree(d)

    def test_a_reader_of_standard_output_that_goes_away_ends_nothing(self):
        pty = h.Pty()
        d = h.scratch_dir()
        p = subprocess.Popen([h.BIN, pty.path], cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        while p.stdout.readline() != b"MODO LINUX\n":
            pass
        p.stdout.close()
        h.settle()
        pty.send(h.COMPLETE + b"\r\n")
        h.settle()
        self.assertIsNone(p.poll())
        w = subprocess.run(["xdotool", "search", "--name", "^Monitor de GPS$"],
                           capture_output=True, text=True).stdout.split()[0]
        h.press_key(w, "Escape", hold=0.3)
        self.assertEqual(p.wait(10), 0)
        with open(os.path.join(d, "gpsreg.txt")) as f:
            self.assertTrue(f.read().endswith("12:35:19  48 07.0380'N 011 31.0000'E\n"))
        pty.close()
        shutil.rmtree(d)

    def test_silent_and_unplugged_port_leave_the_window_answering(self):
        self.m = h.Monitor(linked=True)
        self.m.pty.send(b"$GPGGA,1235")
        h.settle(1.0)
        self.m.pty.unplug()
        h.settle(1.0)
        self.assertTrue(self.m.running())
        # the window still repaints on request and ends on Escape
        self.m.key("f")
        h.settle()
        self.assertTrue(self.m.running())
        self.m.key("Escape", hold=0.3)
        self.assertEqual(self.m.wait(), 0)
        self.assertEqual(self.m.output()[-1], "MODO LINUX")


if __name__ == "__main__":
    unittest.main()

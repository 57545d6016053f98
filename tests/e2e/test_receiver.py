# SPDX-License-Identifier: MIT
"""A receiver that comes and goes, fed by the simulated receiver into the
real program in Xvfb: pulled out, plugged back in behind the same path, again
and again; a bare pty that goes away and whose number another terminal gets;
a device that another monitor reads; a terminal's own settings after the
end; a port that falls silent; and devices that are no terminal."""

import json
import os
import signal
import subprocess
import sys
import termios
import time
import unittest

import harness as h

FILLER = h.nmea("GPTXT,01,01,02,ANTENNA OK")   # a good sentence that is no fix
RATE = 2                                       # lines a second
SANITIZED = bool(os.environ.get("ORVELA_SANITIZED"))
IN_USE = " (en uso: ya lo lee otro Monitor de GPS)"   # the device's holder is a monitor
NOT_AGAIN = "; no se abrirá de nuevo, pues ese nombre puede darse a otro terminal"
# A mount namespace of its own with a new devpts instance over /dev/pts (and
# its ptmx over /dev/ptmx), so that the ptys made inside are none of the
# machine's; as a user, inside a user namespace of its own too.
PRIVATE_DEVPTS = (["unshare", "--mount", "--propagation", "private"]
                  + ([] if os.geteuid() == 0 else ["--map-root-user"])
                  + ["sh", "-c", "mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts"
                     " && mount --bind /dev/pts/ptmx /dev/ptmx && exec \"$0\" \"$@\""])


def write_capture(path, lines):
    with open(path, "wb") as f:
        f.write(b"".join(lines))
    return path


def coords(line):
    """The coordinates text the monitor makes of one GGA sentence."""
    return h.gga_texts(line.rstrip(b"\r\n"))[1].decode()


def new_lines(m, count, timeout):
    """The next `count` lines the monitor prints on standard output, within timeout s."""
    shown = len(m.output())
    deadline = time.monotonic() + timeout
    while len(m.output()) < shown + count and time.monotonic() < deadline:
        time.sleep(0.1)
    later = m.output()[shown:]
    if len(later) < count:
        raise AssertionError("%d new lines wanted; printed: %r" % (count, later))
    return later


def same_descriptors(d):
    """The open descriptors, with the pty's changing number left out."""
    return sorted("/dev/pts/N" if target.startswith("/dev/pts/") else target
                  for target in d.values())


class Receiver(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.link = os.path.join(self.tmp, "gps")
        self.sims = []
        self.runs = []

    def tearDown(self):
        for m in self.runs:
            m.stop()
        for sim in self.sims:
            h.end_gpsim(sim)

    def start(self, capture, *options, args=None, link=None):
        """The simulator on the capture behind the link (self.link unless
        another is given), and the monitor on it."""
        link = link or self.link
        if capture:
            sim, _ = h.gpsim(capture, "--start-delay", "3", *options, link=link)
            self.sims.append(sim)
        m = h.Monitor(args=args or [link])
        self.runs.append(m)
        return m

    def expect_window(self, m, name, **reference):
        ref = h.paint_reference(os.path.join(self.tmp, name + ".bmp"), m.args[0], **reference)
        shot = m.screenshot(os.path.join(self.tmp, name + ".png"))
        self.assertEqual(h.pixels_differing(shot, ref), 0, name)

    def test_unplugged_and_plugged_back_in_behind_the_same_path(self):
        before = [h.fix(n) for n in range(6)]                  # 0 to 2.5 s
        after = [h.fix(100 + n) for n in range(20)] + [h.fix(119)] * 24
        capture = write_capture(os.path.join(self.tmp, "capture.nmea"),
                                before + [FILLER] * 10 + after)
        # out at 5.25 s, among the filler lines, back 3 s later
        m = self.start(capture, "--rate", str(RATE), "--unplug-after", "5.25",
                       "--replug-after", "3")
        gone = "Receptor desconectado: " + self.link
        back = "Receptor conectado: " + self.link
        m.wait_error(gone, timeout=20)
        # the last fix stays in the boxes, the lamp is out
        self.expect_window(m, "gone", lines=[l.rstrip(b"\r\n") for l in before], lamp=0)
        m.wait_error(back, timeout=10)
        # fixes again, the lamp lit: the last of them repeats for 12 s
        m.wait_line(coords(after[-1]), timeout=30)
        self.expect_window(m, "back", capture=capture)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        self.assertEqual(m.error_output(), [gone, back])
        log = m.log()
        self.assertEqual(log.count("FECHA"), 1)
        printed = m.output()[4:]
        records = [r.split("  ", 1)[1] for r in log.splitlines()[3:]]
        self.assertEqual(records, printed)
        self.assertIn(coords(before[0]), records)
        self.assertIn(coords(after[-1]), records)

    def test_while_gone_the_window_answers_and_the_program_idles(self):
        capture = write_capture(os.path.join(self.tmp, "capture.nmea"),
                                [h.fix(n) for n in range(4)])
        m = self.start(capture, "--rate", str(RATE), "--unplug-after", "2.5")
        m.wait_error("Receptor desconectado: " + self.link, timeout=20)
        h.settle(1.0)
        cpu = m.cpu_seconds()
        measured = 20.0
        time.sleep(measured)
        share = (m.cpu_seconds() - cpu) / measured * 100
        self.assertLessEqual(share, 0.15, "%.3f %% of a core while gone" % share)
        m.key("f")
        h.settle()
        self.assertTrue(m.running())
        self.expect_window(m, "repainted", lines=[h.fix(3).rstrip(b"\r\n")], repaint=True,
                           lamp=0)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        self.assertEqual(m.error_output(), ["Receptor desconectado: " + self.link])

    def test_while_gone_the_window_answers_as_always(self):
        capture = write_capture(os.path.join(self.tmp, "capture.nmea"),
                                [h.fix(n) for n in range(4)])
        ways_to_end = [
            # name, what the user does, what ends the run
            ("m, then the window closed", "m", lambda m: m.close_window()),
            ("a click on EXIT", None, lambda m: m.click(11, 431)),
        ]
        for n, (name, key, end) in enumerate(ways_to_end):
            with self.subTest(name):
                link = os.path.join(self.tmp, "gps-%d" % n)
                m = self.start(capture, "--rate", str(RATE), "--unplug-after", "2.5", link=link)
                m.wait_error("Receptor desconectado: " + link, timeout=20)
                h.settle()
                if key:
                    m.key(key)
                    h.settle()
                    self.expect_window(m, "repainted-%d" % n, lines=[h.fix(3).rstrip(b"\r\n")],
                                       repaint=True, lamp=0)
                end(m)
                self.assertEqual(m.wait(), 0)
                self.assertEqual(m.error_output(), ["Receptor desconectado: " + link])

    def test_twenty_unplugs_leave_descriptors_and_memory_as_they_were(self):
        capture = write_capture(os.path.join(self.tmp, "capture.nmea"),
                                [h.fix(n) for n in range(10)])
        cycles = 20
        m = self.start(capture, "--loop", "--rate", "5", "--unplug-after", "2.5",
                       "--replug-after", "0.5", "--cycles", str(cycles))
        back = "Receptor conectado: " + self.link
        m.wait_errors(lambda e: e == back, 1, timeout=20)
        h.settle(1.0)
        first = (m.resident_kb(), same_descriptors(m.descriptors()))
        m.wait_errors(lambda e: e == back, cycles, timeout=cycles * 4 + 20)
        h.settle(1.0)
        last = (m.resident_kb(), same_descriptors(m.descriptors()))
        self.assertEqual(last[1], first[1])
        # AddressSanitizer keeps freed memory in quarantine, and LeakSanitizer
        # checks that build for leaks at the end instead
        if not SANITIZED:
            self.assertEqual(last[0], first[0], "resident memory after the first and the last replug, kB")
        self.assertEqual(m.error_output(),
                         ["Receptor desconectado: " + self.link, back] * cycles)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)

    def test_a_bare_pty_that_went_away_is_never_opened_again(self):
        r = subprocess.run(PRIVATE_DEVPTS + [sys.executable,
                                             os.path.join(os.path.dirname(__file__), "reused_pty.py")],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        seen = json.loads(r.stdout)
        device = seen["device"]
        self.assertTrue(seen["same number"], seen)   # else the test proves nothing
        self.assertEqual(seen, {"device": device, "same number": True, "settings kept": True,
                                "typed line left": "tecleado\n", "descriptors on it": [],
                                "status": 0,
                                "errors": ["Receptor desconectado: " + device + NOT_AGAIN]})

    def test_a_second_monitor_of_a_device_in_use_does_not_start(self):
        fixes = [h.fix(n) for n in range(80)]          # 40 s of fixes
        capture = write_capture(os.path.join(self.tmp, "capture.nmea"), fixes)
        first = self.start(capture, "--rate", str(RATE))
        first.wait_line(coords(fixes[0]), timeout=20)
        d = h.temp_dir(self)
        for f in h.DATA_FILES:
            os.symlink(os.path.join(h.ASSETS, f), os.path.join(d, f))
        second = subprocess.Popen([h.BIN, self.link], cwd=d, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            out, err = second.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            second.kill()
            out, err = second.communicate()
            self.fail("the second monitor runs: %r" % out)
        self.assertEqual(second.returncode, 255)
        self.assertEqual(out.splitlines()[2:], ["Monitorizar GPS " + self.link,
                                                "Error puerto de comunicaciones"])
        self.assertEqual(err, "No se puede abrir %s: Device or resource busy%s\n"
                         % (self.link, IN_USE))
        self.assertEqual(sorted(os.listdir(d)), sorted(h.DATA_FILES))   # no log: no window
        # the first goes on: two more fixes logged and printed, 5 s apart, whole
        sent = [coords(f) for f in fixes]
        later = new_lines(first, 2, timeout=12)
        self.assertTrue(set(later) <= set(sent), later)
        self.assertEqual(first.error_output(), [])
        # killed, it leaves no lock behind: a new monitor starts and shows fixes
        first.proc.kill()
        first.wait()
        third = h.Monitor(args=[self.link])
        self.runs.append(third)
        self.assertTrue(set(new_lines(third, 1, timeout=8)) <= set(sent))
        third.key("Escape", hold=0.3)
        self.assertEqual(third.wait(), 0)

    def test_the_terminal_gets_its_own_settings_back_at_the_end(self):
        ends = {
            "Escape": lambda m: m.key("Escape", hold=0.3),
            "SIGTERM": lambda m: m.proc.send_signal(signal.SIGTERM),
            "SIGHUP": lambda m: m.proc.send_signal(signal.SIGHUP),
            "SIGQUIT": lambda m: m.proc.send_signal(signal.SIGQUIT),
        }
        for name, end in ends.items():
            with self.subTest(name):
                master, slave = os.openpty()        # cooked, as a new terminal is
                self.addCleanup(os.close, master)
                self.addCleanup(os.close, slave)
                before = termios.tcgetattr(slave)
                m = h.Monitor(args=[os.ttyname(slave)])
                self.runs.append(m)
                self.assertNotEqual(termios.tcgetattr(slave), before)   # raw while it reads
                end(m)
                self.assertEqual(m.wait(), 0)
                self.assertEqual(termios.tcgetattr(slave), before)
                m.stop()

    def test_silence_darkens_the_lamp_and_the_next_fix_lights_it(self):
        m = h.Monitor()
        self.runs.append(m)
        m.pty.send(h.COMPLETE + b"\r\n")
        m.wait_line("48 07.0380'N 011 31.0000'E")
        h.settle()
        self.expect_window(m, "lit", lines=[h.COMPLETE])
        time.sleep(6.0)
        self.expect_window(m, "silent", lines=[h.COMPLETE], lamp=0)
        m.pty.send(h.fix(7))
        h.settle()
        self.expect_window(m, "lit again", lines=[h.COMPLETE, h.fix(7).rstrip(b"\r\n")])
        self.assertEqual(m.error_output(), [])

    def test_a_device_that_is_no_terminal_runs_as_before(self):
        # what a regular file holds at the start is drained with the port; a
        # fix appended later is read, and stays lit with nothing after it
        capture = write_capture(os.path.join(self.tmp, "capture.nmea"), [FILLER])
        for device, lines in (("/dev/null", []), (capture, [h.COMPLETE])):
            with self.subTest(device):
                m = self.start(None, args=[device])
                with open(capture, "ab") as f:
                    f.write(h.COMPLETE + b"\r\n")
                time.sleep(12.0)            # past the silence and every hint's time
                self.assertTrue(m.running())
                self.expect_window(m, os.path.basename(device), lines=lines)
                m.proc.send_signal(signal.SIGTERM)
                self.assertEqual(m.wait(), 0)
                self.assertEqual(m.error_output(), [])

if __name__ == "__main__":
    unittest.main()

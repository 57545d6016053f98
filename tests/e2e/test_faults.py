# SPDX-License-Identifier: MIT
"""Faults of the link and of the disk, and hostile input, on the real binary
in Xvfb: the receiver pulled out in the middle of a sentence, a log that
cannot be opened or cannot be written, and a stream of garbage mixed with
real captures at full wire speed. In the sanitizer build every run also
writes whatever ASan/UBSan/LSan report into a folder of its own, and the
test fails on any such report."""

import os
import random
import shutil
import tempfile
import threading
import time
import unittest

import harness as h

SANITIZED = bool(os.environ.get("ORVELA_SANITIZED"))
WIRE_BYTES_PER_S = 3840          # 38400 baud, 8N1
COMPLETE_COORDS = "48 07.0380'N 011 31.0000'E"
SOUTH_WEST = b"$GPGGA,094104.00,3351.1234,S,07012.5678,W,2,07,1.2,655.3,M,51.2,M,,*75"
SOUTH_WEST_COORDS = "33 51.1234'S 070 12.5678'W"
MARK_S = 5.6                     # past the next 5 s log mark, whatever the phase


def start(d=None):
    """A monitor in the folder d (a new scratch folder by default). In the
    sanitizer build the sanitizers write their reports into a folder of its own."""
    d = d or h.scratch_dir()
    env, reports = h.sanitizer_env()
    m = h.Monitor(cwd=d, env=env, linked=True)
    m.reports = reports
    return m


def sanitizer_reports(m):
    """Everything the sanitizers reported about the run."""
    return h.sanitizer_reports(m.reports)


def records(m):
    """The (time text, coordinates text) records of the run's log."""
    return [tuple(r.encode("latin-1").split(b"  ", 1)) for r in m.log().split("\n")[3:-1]]


class Faults(unittest.TestCase):
    def setUp(self):
        self.runs = []
        self.tmp = tempfile.mkdtemp(prefix="orvela-faults-")

    def tearDown(self):
        for m in self.runs:
            m.stop()
            if SANITIZED:
                self.assertEqual(sanitizer_reports(m), "")
                shutil.rmtree(m.reports, ignore_errors=True)
            shutil.rmtree(m.dir, ignore_errors=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, d=None):
        m = start(d)
        self.runs.append(m)
        return m

    def test_receiver_unplugged_in_the_middle_of_a_sentence(self):
        m = self.start()
        m.pty.send(h.COMPLETE + b"\r\n")
        m.wait_line(COMPLETE_COORDS)
        h.settle(MARK_S)                 # the flag is up again: a whole GGA would be logged
        m.pty.send(SOUTH_WEST[:60])
        h.settle()
        m.pty.unplug()
        h.settle(1.0)
        self.assertTrue(m.running())
        self.assertEqual(m.error_output(), ["Receptor desconectado: " + m.args[0]])
        # the window still shows the first fix: the half sentence was not handed
        # on; the lamp is out, as there is no receiver
        fix = h.paint_reference(os.path.join(self.tmp, "fix.bmp"), m.args[0], lines=[h.COMPLETE],
                                lamp=0)
        shot = m.screenshot(os.path.join(self.tmp, "unplugged.png"))
        self.assertEqual(h.pixels_differing(shot, fix), 0)
        # it answers keys: "f" repaints the whole window
        m.key("f")
        h.settle()
        self.assertTrue(m.running())
        repainted = h.paint_reference(os.path.join(self.tmp, "repainted.bmp"), m.args[0],
                                      lines=[h.COMPLETE], repaint=True, lamp=0)
        shot = m.screenshot(os.path.join(self.tmp, "repainted.png"))
        self.assertEqual(h.pixels_differing(shot, repainted), 0)
        h.settle(MARK_S)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        # one record and one printed fix: the cut sentence was never taken for one
        self.assertEqual(records(m), [(b"12:35:19", COMPLETE_COORDS.encode())])
        self.assertEqual(m.output()[3:], ["MODO LINUX", COMPLETE_COORDS])

    def test_log_that_cannot_be_opened_or_written(self):
        cases = [
            # name, how gpsreg.txt is made unusable, lines printed before "MODO LINUX"
            ("a folder of that name", os.mkdir, ["****Error registro salida****"]),
            # a device is no log, even one that takes writes (a full disk is in test_logfile)
            ("a link to /dev/full", lambda p: os.symlink("/dev/full", p),
             ["****Error registro salida****"]),
        ]
        for name, spoil, messages in cases:
            with self.subTest(name):
                d = h.scratch_dir()
                spoil(os.path.join(d, "gpsreg.txt"))
                m = self.start(d)
                m.pty.send(h.COMPLETE + b"\r\n")
                m.wait_line(COMPLETE_COORDS)
                h.settle(MARK_S)
                m.pty.send(SOUTH_WEST + b"\r\n")
                m.wait_line(SOUTH_WEST_COORDS)
                self.assertTrue(m.running())
                m.key("Escape", hold=0.3)
                self.assertEqual(m.wait(), 0)
                self.assertEqual(m.output()[3:],
                                 messages + ["MODO LINUX", COMPLETE_COORDS, SOUTH_WEST_COORDS])
                self.assertEqual(sorted(os.listdir(d)), sorted(h.DATA_FILES + ("gpsreg.txt",)))
                if os.path.isdir(os.path.join(d, "gpsreg.txt")):
                    self.assertEqual(os.listdir(os.path.join(d, "gpsreg.txt")), [])

    def test_garbage_and_captures_at_wire_speed(self):
        data = hostile_stream(100 * 1024)
        m = self.start()
        arrivals = []                    # (time, line) of each fix printed while feeding
        done = threading.Event()

        def feed():
            t0 = time.monotonic()
            step = WIRE_BYTES_PER_S // 20
            for i in range(0, len(data), step):
                m.pty.send(data[i:i + step])  # blocks while the program is behind
                wait = t0 + (i + step) / WIRE_BYTES_PER_S - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            done.set()

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        seen = 4
        while not done.is_set() or len(m.output()) > seen:
            out = m.output()
            arrivals += [(time.monotonic(), l) for l in out[seen:]]
            seen = len(out)
            self.assertTrue(m.running())
            time.sleep(0.05)
        feeder.join()
        h.settle()
        arrivals += [(time.monotonic(), l) for l in m.output()[seen:]]
        # after all that the link still frames a sentence whole
        h.settle(MARK_S)
        m.pty.send(b"\r\n" + h.COMPLETE + b"\r\n")
        m.wait_line(COMPLETE_COORDS)
        h.settle()
        self.assertTrue(m.running())
        stream = os.path.join(self.tmp, "stream.nmea")
        with open(stream, "wb") as f:
            f.write(data + b"\r\n" + h.COMPLETE + b"\r\n")
        ref = h.paint_reference(os.path.join(self.tmp, "ref.bmp"), m.args[0], capture=stream)
        self.assertEqual(h.pixels_differing(m.screenshot(os.path.join(self.tmp, "w.png")), ref), 0)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)

        expected = h.expected_records(data)
        logged = records(m)
        self.assertEqual(logged[-1], (b"12:35:19", COMPLETE_COORDS.encode()))
        logged = logged[:-1]
        # every record is what the handler makes of a GGA line of the stream, in order
        rest = iter(expected)
        self.assertTrue(all(any(r == e for e in rest) for r in logged), logged)
        self.assertEqual(logged[0], expected[0])
        self.assertEqual([l.encode("latin-1") for _, l in arrivals], [c for _, c in logged])
        # and none was lost: from the second on, one a log interval
        feeding = len(data) / WIRE_BYTES_PER_S
        self.assertGreaterEqual(len(logged), int(feeding / 5.0))
        for (t0, _), (t1, _) in zip(arrivals[1:], arrivals[2:]):
            self.assertGreater(t1 - t0, 4.5)
            self.assertLess(t1 - t0, 7.0)


def hostile_stream(size, seed=1):
    """About `size` bytes: real capture slices, each followed by one kind of garbage
    a broken link or a confused receiver sends, over and over."""
    rnd = random.Random(seed)
    captures = []
    for name in ("gpsd-mtk-mt3339.nmea", "gpsd-garmin48.nmea", "gpsd-telit-he910.nmea",
                 "gpsd-gps320fw-coldboot.nmea", "gpsd-ashtech-ac12-binary.nmea"):
        with open(os.path.join(h.DATA, name), "rb") as f:
            captures.append(f.read())
    garbage = [
        lambda: bytes(rnd.randrange(256) for _ in range(rnd.randrange(200, 1500))),
        lambda: b"\xff" * rnd.randrange(50, 700),
        lambda: b"," * rnd.randrange(20, 300) + b"\r\n" + b"\r\n" * rnd.randrange(1, 40),
        lambda: b"$GPGGA" + b"," * 60 + b"\r\n",
        lambda: b"$GPGGA," + b",".join(b"9" * 40 for _ in range(2)) + b"\r\n",
        lambda: b"$GPGGA,12%s%n,%s%n%s,N,%x%x%n,E,1,%p,0.9,%s,M,,M,,*00\r\n",
        lambda: b"$GPGGA,1235\x0019.00,4807.0380,N\r\n\x00\x00\r\n",
        lambda: b"$GPGGA," + b"x" * 590 + b"\r\n",
        lambda: b"$GPGGA,123519.00,4807.03",            # cut, glued to what follows
    ]
    out = b""
    while len(out) < size:
        capture = rnd.choice(captures)
        at = rnd.randrange(len(capture) - 1500)
        out += capture[at:at + rnd.randrange(800, 1500)]
        out += rnd.choice(garbage)()
    return out


if __name__ == "__main__":
    unittest.main()

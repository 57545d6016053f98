#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests for tools/gpsim, the simulated GPS receiver.

Each test starts gpsim on a small capture written here (or a real one from
tests/data), opens the pty it prints or the --link to it (only ptys gpsim
made, never a real serial device) and checks what arrives and when: across
unplugs and replugs, with the talker rewritten, and with the receiver at
another speed than the one the test sets on the pty. The UART model is also
checked directly, on cases worked by hand. Run: python3 tests/tools/test_gpsim.py
"""
import errno
import functools
import importlib.machinery
import importlib.util
import os
import re
import select
import signal
import subprocess
import tempfile
import termios
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
GPSIM = ROOT / "tools" / "gpsim"
DATA = ROOT / "tests" / "data"
SUMMARY = re.compile(rb"^gpsim: (\d+) lines, (\d+) bytes, held back (\d+) times, (\d+) unplugs$", re.M)


def load_gpsim():
    """tools/gpsim as a module, for its UART model."""
    loader = importlib.machinery.SourceFileLoader("gpsim", str(GPSIM))
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("gpsim", loader))
    loader.exec_module(module)
    return module


gpsim = load_gpsim()


def checksum_ok(line):
    """Whether a sentence ends in *hh equal to the XOR of the bytes between $ and *."""
    m = re.fullmatch(rb"\$([^*]*)\*([0-9A-Fa-f]{2})\r?\n?", line)
    return bool(m) and int(m[2], 16) == functools.reduce(lambda a, b: a ^ b, m[1], 0)


def zda_lines(count):
    """count ZDA sentences, each with its own time, CR LF ended."""
    return [nmea(f"GPZDA,1200{n:02d}.00,13,04,2015,,") + b"\r\n" for n in range(count)]


def txt_lines(count):
    """count numbered lines of 96 bytes each."""
    return [b"$GPTXT,%02d," % n + b"x" * 84 + b"\r\n" for n in range(count)]


def set_speed(fd, speed, ignpar=True):
    """Sets a termios speed (termios.B9600...) on a pty, as the monitor does:
    with IGNPAR, which drops bytes with framing errors, unless told not to
    (as the monitor's speed hunt, which sees them as NUL bytes)."""
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = speed
    attrs[0] = attrs[0] | termios.IGNPAR if ignpar else attrs[0] & ~termios.IGNPAR
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def nmea(body):
    """A sentence with its checksum, without terminator."""
    check = functools.reduce(lambda a, b: a ^ b, body.encode(), 0)
    return b"$%s*%02X" % (body.encode(), check)


# One line of each kind of ending, binary bytes, and a tail with no LF.
MIXED_LINES = [
    nmea("GPGGA,120000.00,4527.458,S,16709.165,E,1,05,2.1,14.7,M,1.1,M,,") + b"\r\n",
    nmea("GPGSA,A,3,01,,,,13,20,22,,,,28,,3.1,2.1,2.0") + b"\n",
    b"\xb5\x62\x01\x07\x00\x00\xff\xfe\r\x00binary\r\n",
    b"$GPGSV,3,1,11,01,78,2",
]


class Gpsim:
    """A running gpsim with the pty it printed opened for reading."""

    def __init__(self, capture, *args, open_path=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen([str(GPSIM), str(capture), *args], bufsize=0,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.printed = b""
        self.open_path = open_path
        self.fd = None
        self.path = self.next_pty(timeout=5)
        self.path_seen = time.monotonic()

    def stdout_line(self, timeout):
        """The next line gpsim prints on stdout, or None after timeout."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.printed:
            left = deadline - time.monotonic()
            out = self.proc.stdout.fileno()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                return None
            more = os.read(out, 4096)
            if not more:
                return None
            self.printed += more
        line, self.printed = self.printed.split(b"\n", 1)
        return line.decode()

    def next_pty(self, timeout):
        """Waits for the next pty path on stdout and opens it (or open_path)
        in place of the one open before; returns the path."""
        path = self.stdout_line(timeout)
        if path is None or not path.startswith("/dev/pts/"):
            self.proc.kill()
            raise AssertionError(f"gpsim printed {path!r} as its pty")
        if self.fd is not None:
            os.close(self.fd)
        self.fd = os.open(self.open_path or path, os.O_RDONLY | os.O_NOCTTY)
        return path

    def read(self, timeout, until_bytes=None):
        """Reads (arrival time, chunk) pairs until the pty closes, until_bytes
        bytes came, or timeout. Returns (chunks, how it ended)."""
        chunks, total = [], 0
        deadline = time.monotonic() + timeout
        while until_bytes is None or total < until_bytes:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return chunks, "timeout"
            try:
                data = os.read(self.fd, 4096)
            except OSError as e:
                return chunks, "EIO" if e.errno == errno.EIO else str(e)
            if not data:
                return chunks, "EOF"
            chunks.append((time.monotonic(), data))
            total += len(data)
        return chunks, "enough"

    def finish(self, timeout=5):
        """Waits for the exit; returns (exit status, stderr)."""
        try:
            _, err = self.proc.communicate(timeout=timeout)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode, err

    def close(self):
        os.close(self.fd)
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


def arrival_of(chunks, offset):
    """When the byte at offset (counted from the first byte) arrived."""
    seen = 0
    for when, data in chunks:
        seen += len(data)
        if seen > offset:
            return when
    raise AssertionError(f"byte {offset} never arrived ({seen} bytes came)")


class GpsimTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def capture(self, lines, name="capture.nmea"):
        path = Path(self.tmp.name) / name
        path.write_bytes(b"".join(lines))
        return path

    def start(self, capture, *args, **kw):
        sim = Gpsim(capture, *args, **kw)
        self.addCleanup(sim.close)
        return sim

    def assert_summary(self, err, lines, nbytes, unplugs=0):
        m = SUMMARY.search(err)
        self.assertIsNotNone(m, err)
        self.assertEqual((int(m[1]), int(m[2]), int(m[4])), (lines, nbytes, unplugs), err)
        return int(m[3])

    def test_bytes_arrive_exactly_then_unplug(self):
        capture = self.capture(MIXED_LINES)
        everything = b"".join(MIXED_LINES)
        cases = [
            (["--rate", "50"], MIXED_LINES),
            (["--wire"], MIXED_LINES),
            ([], MIXED_LINES),
            (["--rate", "100", "--count", "2"], MIXED_LINES[:2]),
            (["--rate", "100", "--loop", "--count", "6"], (MIXED_LINES * 2)[:6]),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                sim = self.start(capture, "--unplug", *args)
                chunks, end = sim.read(timeout=5)
                expected = b"".join(lines)
                self.assertEqual(b"".join(c for _, c in chunks), expected)
                self.assertIn(end, ("EIO", "EOF"), "the master was not closed")
                status, err = sim.finish()
                self.assertEqual(status, 0, err)
                self.assert_summary(err, len(lines), len(expected))
        self.assertIn(b"\x00", everything)
        self.assertIn(b"\xff", everything)

    def test_default_pace_is_one_second_per_epoch(self):
        # Two no-fix epochs (empty times) and one with a fix, on GN talkers.
        epochs = [
            [nmea("GPGGA,,,,,,0,,,,M,,M,,") + b"\r\n",
             nmea("GPRMC,,V,,,,,,,,,,N") + b"\r\n"],
            [nmea("GPGGA,,,,,,0,,,,M,,M,,") + b"\r\n",
             nmea("GPRMC,,V,,,,,,,,,,N") + b"\r\n"],
            [nmea("GNRMC,120001.00,A,4624.27601,N,11701.24518,W,0.045,,240324,,,A") + b"\r\n",
             nmea("GNGGA,120001.00,4624.27601,N,11701.24518,W,1,06,1.36,286.2,M,-18.2,M,,") + b"\r\n",
             nmea("GNGSA,A,3,25,06,20,22,24,,,,,,,,2.23,1.36,1.76") + b"\r\n"],
        ]
        lines = [line for epoch in epochs for line in epoch]
        sim = self.start(self.capture(lines), "--unplug")
        chunks, end = sim.read(timeout=6)
        self.assertEqual(b"".join(c for _, c in chunks), b"".join(lines))
        first = chunks[0][0]
        offset = 0
        for number, epoch in enumerate(epochs):
            size = sum(map(len, epoch))
            begins = arrival_of(chunks, offset) - first
            ends = arrival_of(chunks, offset + size - 1) - first
            with self.subTest(epoch=number):
                self.assertAlmostEqual(begins, number * 1.0, delta=0.25)
                self.assertLess(ends - begins, 0.2, "an epoch's lines came apart")
            offset += size
        self.assertEqual(sim.finish()[0], 0)

    def test_wire_speed_is_3840_bytes_a_second(self):
        line = b"$GPGSV," + b"9" * 86 + b"\r\n"     # 96 bytes
        lines = [line] * 40                          # 3840 bytes
        sim = self.start(self.capture(lines), "--wire", "--unplug")
        chunks, end = sim.read(timeout=5)
        self.assertEqual(b"".join(c for _, c in chunks), b"".join(lines))
        took = chunks[-1][0] - sim.path_seen
        self.assertGreater(took, 0.9)
        self.assertLess(took, 2.0)
        seen = 0
        for when, data in chunks:
            seen += len(data)
            self.assertLessEqual(seen, 3840 * (when - sim.started) + len(line),
                                 "faster than the wire")

    def test_rate_spaces_lines_evenly(self):
        lines = [nmea(f"GPZDA,1200{n:02d}.00,13,04,2015,,") + b"\n" for n in range(5)]
        sim = self.start(self.capture(lines), "--rate", "5", "--unplug")
        chunks, _ = sim.read(timeout=5)
        self.assertEqual(b"".join(c for _, c in chunks), b"".join(lines))
        starts = [sum(map(len, lines[:n])) for n in range(len(lines))]
        times = [arrival_of(chunks, s) for s in starts]
        gaps = [b - a for a, b in zip(times, times[1:])]
        for gap in gaps:
            self.assertAlmostEqual(gap, 0.2, delta=0.06)

    def test_stays_open_until_signal_then_cleans_up(self):
        capture = self.capture(MIXED_LINES[:2])
        expected = b"".join(MIXED_LINES[:2])
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                link = Path(self.tmp.name) / f"gps-{sig.name}"
                sim = self.start(capture, "--rate", "50", "--link", str(link),
                                 open_path=str(link))
                self.assertEqual(os.readlink(link), sim.path)
                chunks, _ = sim.read(timeout=3, until_bytes=len(expected))
                self.assertEqual(b"".join(c for _, c in chunks), expected)
                more, end = sim.read(timeout=0.4)
                self.assertEqual((more, end), ([], "timeout"), "pty not left idle")
                self.assertIsNone(sim.proc.poll())
                sim.proc.send_signal(sig)
                status, err = sim.finish()
                self.assertEqual(status, 0, err)
                self.assertFalse(os.path.lexists(link), "link left behind")
                self.assert_summary(err, 2, len(expected))

    def test_full_pty_holds_back_without_hanging(self):
        # Nobody reads: the pty fills up and gpsim must wait, not block.
        lines = [b"$GPTXT," + b"x" * 91 + b"\r\n"] * 2000   # 200 kB
        sim = self.start(self.capture(lines), "--rate", "100000")
        time.sleep(0.5)
        self.assertIsNone(sim.proc.poll())
        sim.proc.send_signal(signal.SIGTERM)
        status, err = sim.finish()
        self.assertEqual(status, 0, err)
        m = SUMMARY.search(err)
        self.assertIsNotNone(m, err)
        written, nbytes, held, unplugs = map(int, m.groups())
        self.assertLess(written, len(lines))
        self.assertGreaterEqual(nbytes, written * len(lines[0]))
        self.assertLess(nbytes, (written + 1) * len(lines[0]))
        self.assertGreater(held, 0)
        self.assertEqual(unplugs, 0)

    def read_periods(self, sim, link, periods, timeout=5):
        """Reads each plugged period to its end, through link, reopening it at
        every replug. Returns [(bytes, how it ended, pty printed)], one a period."""
        got = []
        for n in range(periods):
            path = sim.path if n == 0 else sim.next_pty(timeout)
            self.assertEqual(os.readlink(link), path, f"period {n}")
            chunks, end = sim.read(timeout)
            if end in ("EIO", "EOF"):
                self.assertFalse(os.path.lexists(link), f"link left while unplugged, period {n}")
            got.append((b"".join(c for _, c in chunks), end, path))
        return got

    def test_unplug_and_replug_behind_the_link(self):
        # --rate 4: line n is due at n / 4 s; plugged periods of 0.9 s,
        # [0, 0.9) [0.9, 1.8) [1.8, 2.7), hold lines 0-3, 4-7 and 8-10 (no
        # line due near a period's end); after the 3rd replug the rest, and
        # --unplug closes at the end.
        lines = zda_lines(14)
        link = Path(self.tmp.name) / "ttyUSB0"
        sim = self.start(self.capture(lines), "--rate", "4", "--link", str(link),
                         "--unplug-after", "0.9", "--replug-after", "0.3", "--cycles", "3",
                         "--unplug", open_path=str(link))
        periods = self.read_periods(sim, link, 4)
        expected = [lines[0:4], lines[4:8], lines[8:11], lines[11:]]
        for n, ((data, end, _), want) in enumerate(zip(periods, expected)):
            with self.subTest(period=n):
                self.assertEqual(data, b"".join(want))
                self.assertIn(end, ("EIO", "EOF"), "the pty was not closed")
        self.assertIsNone(sim.stdout_line(0.5), "a path printed with no replug")
        status, err = sim.finish()
        self.assertEqual(status, 0, err)
        self.assert_summary(err, len(lines), len(b"".join(lines)), unplugs=3)
        self.assertFalse(os.path.lexists(link))

    def test_replug_waits_and_keeps_the_pace(self):
        # Lines 0.5 s apart, out for 1 s at 0.7 s: line 2, due 0.3 s into the
        # second period, comes 0.2 + 1 + 0.3 s after line 1, then 0.5 s apart.
        lines = zda_lines(4)
        link = Path(self.tmp.name) / "gps"
        sim = self.start(self.capture(lines), "--rate", "2", "--link", str(link),
                         "--unplug-after", "0.7", "--replug-after", "1", open_path=str(link))
        first, end = sim.read(timeout=3)
        self.assertEqual((b"".join(c for _, c in first), end), (b"".join(lines[:2]), "EOF"))
        sim.next_pty(timeout=3)
        second, _ = sim.read(timeout=2, until_bytes=len(b"".join(lines[2:])))
        self.assertEqual(b"".join(c for _, c in second), b"".join(lines[2:]))
        self.assertAlmostEqual(second[0][0] - first[-1][0], 1.5, delta=0.2)
        self.assertAlmostEqual(second[-1][0] - second[0][0], 0.5, delta=0.15)
        sim.proc.send_signal(signal.SIGTERM)
        status, err = sim.finish()
        self.assertEqual(status, 0, err)
        self.assert_summary(err, 4, len(b"".join(lines)), unplugs=1)

    def test_unplug_cuts_the_line_on_the_wire(self):
        # At 3840 bytes/s, 0.53 s is 2035 bytes: 21 whole lines of 96 and 19
        # bytes of line 21. The rest of line 21 is lost; line 22 follows.
        lines = txt_lines(30)
        self.assertEqual({len(x) for x in lines}, {96})
        link = Path(self.tmp.name) / "gps"
        sim = self.start(self.capture(lines), "--wire", "--link", str(link), "--unplug",
                         "--unplug-after", "0.53", "--replug-after", "0.2", open_path=str(link))
        (before, _, _), (after, _, _) = self.read_periods(sim, link, 2)
        self.assertEqual(before, b"".join(lines)[:2035])
        self.assertEqual(after, b"".join(lines[22:]))
        status, err = sim.finish()
        self.assertEqual(status, 0, err)
        self.assert_summary(err, 29, 2035 + 8 * 96, unplugs=1)

    def test_unplugged_for_good(self):
        # No --replug-after: gone after 0.5 s; waits for a signal, or with
        # --unplug ends at once.
        lines = zda_lines(10)
        for extra in ([], ["--unplug"]):
            with self.subTest(extra=extra):
                link = Path(self.tmp.name) / "gps"
                sim = self.start(self.capture(lines), "--rate", "5", "--link", str(link),
                                 "--unplug-after", "0.5", *extra, open_path=str(link))
                chunks, end = sim.read(timeout=3)
                self.assertEqual(b"".join(c for _, c in chunks), b"".join(lines[:3]))
                self.assertEqual(end, "EOF")
                self.assertFalse(os.path.lexists(link))
                self.assertIsNone(sim.stdout_line(0.5))
                if not extra:
                    self.assertIsNone(sim.proc.poll(), "ended without a signal")
                    sim.proc.send_signal(signal.SIGTERM)
                status, err = sim.finish()
                self.assertEqual(status, 0, err)
                self.assert_summary(err, 3, len(b"".join(lines[:3])), unplugs=1)

    def test_options_that_do_not_fit(self):
        capture = self.capture(MIXED_LINES)
        cases = [
            ["--replug-after", "1"],
            ["--unplug-after", "1", "--cycles", "2"],
            ["--unplug-after", "0"],
            ["--unplug-after", "1", "--replug-after", "1", "--cycles", "0"],
            ["--talker", "gn"],
            ["--talker", "GNX"],
            ["--baud", "0"],
            ["--adapter"],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = subprocess.run([str(GPSIM), str(capture), *args], capture_output=True,
                                   timeout=10)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, b"", "a pty was made")
                self.assertIn(b"error:", r.stderr)

    def talk(self, lines, *args):
        """What a reader gets from lines played by gpsim --rate 1000 with args."""
        sim = self.start(self.capture(lines), "--rate", "1000", "--unplug", *args)
        chunks, end = sim.read(timeout=10)
        self.assertIn(end, ("EIO", "EOF"))
        self.assertEqual(sim.finish()[0], 0)
        return b"".join(c for _, c in chunks)

    def test_talker_rewritten_with_its_checksum(self):
        gga = "GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"
        cases = [   # (line in, line out)
            (nmea(gga) + b"\r\n", nmea("GN" + gga[2:]) + b"\r\n"),
            (nmea("GPGSA,A,3,01,,,,13,20,22,,,,28,,3.1,2.1,2.0") + b"\n",
             nmea("GNGSA,A,3,01,,,,13,20,22,,,,28,,3.1,2.1,2.0") + b"\n"),
            (nmea("GLGSV,1,1,01,65,40,120,30").lower()[:1] + nmea("GLGSV,1,1,01,65,40,120,30")[1:-2]
             + nmea("GLGSV,1,1,01,65,40,120,30")[-2:].lower() + b"\r\n",
             nmea("GNGSV,1,1,01,65,40,120,30") + b"\r\n"),             # lower-case hex in
            (b"$GPGSV,3,1,11,01,78,245,45\r\n", b"$GNGSV,3,1,11,01,78,245,45\r\n"),  # no checksum
            (nmea("PGRME,15.0,M,45.0,M,25.0,M") + b"\r\n",
             nmea("PGRME,15.0,M,45.0,M,25.0,M") + b"\r\n"),            # proprietary
            (b"!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24\r\n",
             b"!AIVDM,1,1,,A,13u?etPv2;0n:dDPwUM1U1Cb069D,0*24\r\n"),
            (b"\xb5\x62\x01\x07\x00\x00\xff\xfe\r\x00binary\r\n",
             b"\xb5\x62\x01\x07\x00\x00\xff\xfe\r\x00binary\r\n"),
            (b"$GPGSV,3,1,11,01,78,2", b"$GNGSV,3,1,11,01,78,2"),        # cut tail
        ]
        got = self.talk([a for a, _ in cases], "--talker", "GN")
        self.assertEqual(got, b"".join(b for _, b in cases))
        for _, out in cases[:3]:
            self.assertTrue(checksum_ok(out), out)

    def test_talker_wrong_checksum_stays_wrong(self):
        good = nmea("GPZDA,201530.00,04,07,2002,00,00")
        wrong = good[:-2] + b"%02X" % (int(good[-2:], 16) ^ 0x21)
        got = self.talk([wrong + b"\r\n"], "--talker", "BD")
        self.assertTrue(got.startswith(b"$BDZDA,201530.00,04,07,2002,00,00*"), got)
        self.assertFalse(checksum_ok(got), got)

    def test_talker_on_real_captures(self):
        # Garmin's proprietary $PGRM..., u-blox's GN talker and binary packets.
        for name, talker in (("gpsd-garmin-foretrex201.nmea", b"GL"),
                             ("gpsd-ublox8-ubx-mixed.nmea", b"GP")):
            with self.subTest(capture=name):
                lines = gpsim.split_lines((DATA / name).read_bytes())
                got = gpsim.split_lines(self.talk(lines, "--talker", talker.decode()))
                self.assertEqual(len(got), len(lines))
                changed = 0
                for before, after in zip(lines, got):
                    if re.match(rb"\$[A-OQ-Z][A-Z][A-Z0-9]{3},", before):
                        body = before.split(b"*")[0]
                        self.assertEqual(after.split(b"*")[0], b"$" + talker + body[3:])
                        self.assertEqual(len(after), len(before))
                        self.assertEqual(checksum_ok(after), checksum_ok(before), after)
                        changed += 1
                    else:
                        self.assertEqual(after, before)
                self.assertGreater(changed, len(lines) // 2)

    # The UART model, worked by hand. Times are in bit times of the reading
    # UART (U); a sender bit at 9600 lasts 4 U at 38400, one at 115200 lasts
    # 1/3 U, one at 9600 read at 4800 lasts 1/2 U. Frames: start 0, b0..b7,
    # stop 1; the UART samples at s + 0.5 (start), s + 1.5 .. s + 8.5 (b0..b7)
    # and s + 9.5 (stop) after the line goes low at s.
    UART_CASES = [  # (bytes sent, sender baud, UART baud, bytes received)
        # 0xFF: low 0-4 U (start bit), then high. b0..b2 read at 1.5-3.5 are
        # still the start bit (0), b3..b7 are 1, stop 9.5 is 1: 11111000.
        (b"\xff", 9600, 38400, b"\xf8"),
        # 0x00: low 0-36 U, high 36-40. Frames at s = 0, 9.5, 19 read their
        # stop bit low: framing errors, dropped; each time the line is still
        # low so the next frame starts there. s = 28.5: b0..b5 at 30-35 read
        # 0, b6 at 36 and b7 at 37 read the stop bit, stop at 38 is 1: 11000000.
        (b"\x00", 9600, 38400, b"\xc0"),
        # "$" 0x24: bits 0 001001 00 1: low 0-12, high 12-16, low 16-24,
        # high 24-28, low 28-36, high from 36. s = 0: stop 9.5 low, dropped.
        # s = 9.5: stop 19 low, dropped. s = 19: stop 28.5 low, dropped.
        # s = 28.5 as for 0x00: 0xC0.
        (b"$", 9600, 38400, b"\xc0"),
        # 0x00: low 0-3 U. b0 1.5 and b1 2.5 read 0, b2..b7 idle 1: 11111100.
        (b"\x00", 115200, 38400, b"\xfc"),
        # 0xF0: low 0-5/3 U. b0 at 1.5 reads 0, the rest 1: 11111110.
        (b"\xf0", 115200, 38400, b"\xfe"),
        # 0xFF: low only 0-1/3 U; the start sample at 0.5 reads 1: a false
        # start, and the line stays high. Nothing.
        (b"\xff", 115200, 38400, b""),
        # 0x55: every low bit lasts 1/3 U and each start sample lands on the
        # high bit after it: false starts only. Nothing.
        (b"U", 115200, 38400, b""),
        # 0x00 0x00: low 0-3, high 3-10/3, low 10/3-19/3, then high. One frame
        # at 0: b0..b4 at 1.5-5.5 read 0, b5..b7 at 6.5-8.5 read 1, stop 9.5
        # is 1: 11100000. The second byte was inside that frame.
        (b"\x00\x00", 115200, 38400, b"\xe0"),
        # 0x0F at 9600 read at 4800: start 0-0.5, b0..b3 high 0.5-2.5,
        # b4..b7 low 2.5-4.5, stop and idle high from 4.5. The start sample
        # at 0.5 falls on an edge and reads the new bit, 1: a false start.
        # Low again at 2.5: start 3 reads 0, b0 at 4 reads 0, b1..b7 from 5
        # read 1, stop 12 is 1: 11111110.
        (b"\x0f", 9600, 4800, b"\xfe"),
    ]

    def test_uart_model_table(self):
        for sent, sender, uart, received in self.UART_CASES:
            with self.subTest(sent=sent, sender=sender, uart=uart):
                bits = gpsim.frame_bits(sent) + [1] * gpsim.settle_bits(sender, uart)
                self.assertEqual(gpsim.uart_receive(bits, sender, uart), (received, None))

    def test_uart_model_framing_errors_as_nul_bytes(self):
        # 0x00 at 9600 read at 38400 (see UART_CASES): the frames at 0, 9.5
        # and 19 U read their stop bit low; a reader without IGNPAR gets a NUL
        # for each, then the 0xC0 of the frame at 28.5.
        bits = gpsim.frame_bits(b"\x00") + [1] * gpsim.settle_bits(9600, 38400)
        self.assertEqual(gpsim.uart_receive(bits, 9600, 38400, errors=True),
                         (b"\x00\x00\x00\xc0", None))
        self.assertEqual(gpsim.uart_receive(bits, 9600, 38400, errors=False), (b"\xc0", None))

    def test_uart_model_same_speed_is_identity(self):
        every = bytes(range(256)) + bytes(range(255, -1, -1))
        for speed in (4800, 9600, 38400, 115200):
            with self.subTest(speed=speed):
                self.assertEqual(gpsim.uart_receive(gpsim.frame_bits(every), speed, speed)[0],
                                 every)

    def test_uart_model_carries_a_frame_across_calls(self):
        line = (DATA / "gpsd-mtk-mt3339.nmea").read_bytes().split(b"\n")[0] + b"\n"
        for sender, uart in ((9600, 38400), (115200, 38400), (38400, 9600)):
            bits = gpsim.frame_bits(line) + [1] * gpsim.settle_bits(sender, uart)
            whole = gpsim.uart_receive(bits, sender, uart)[0]
            self.assertNotEqual(whole, line)
            for cut in range(1, len(bits), 37):
                with self.subTest(sender=sender, uart=uart, cut=cut):
                    head, state = gpsim.uart_receive(bits[:cut], sender, uart)
                    tail, _ = gpsim.uart_receive(bits[cut:], sender, uart, state)
                    self.assertEqual(head + tail, whole)

    def test_baud_on_a_pty_the_reader_set(self):
        lines = (DATA / "gpsd-mtk-mt3339.nmea").read_bytes().split(b"\n")[:8]
        lines = [x + b"\n" for x in lines]
        stream = b"".join(lines)
        settle = gpsim.settle_bits

        def model(data, sender, uart):
            bits = gpsim.frame_bits(data) + [1] * settle(sender, uart)
            return gpsim.uart_receive(bits, sender, uart)[0]
        cases = [   # (gpsim options, speed the reader sets, what the reader gets)
            (["--wire", "--baud", "38400"], termios.B38400, stream),
            (["--wire", "--baud", "9600"], termios.B9600, stream),
            (["--wire", "--baud", "9600"], termios.B38400, model(stream, 9600, 38400)),
            (["--wire", "--baud", "115200"], termios.B38400, model(stream, 115200, 38400)),
            (["--wire", "--baud", "38400"], termios.B4800, model(stream, 38400, 4800)),
            # lines apart: the line idles between them, each is received alone
            (["--rate", "5", "--baud", "9600"], termios.B38400,
             b"".join(model(x, 9600, 38400) for x in lines)),
        ]
        for args, speed, expected in cases:
            with self.subTest(args=args, speed=speed):
                sim = self.start(self.capture(lines), "--start-delay", "0.5", "--unplug", *args)
                set_speed(sim.fd, speed)
                chunks, end = sim.read(timeout=10)
                self.assertEqual(b"".join(c for _, c in chunks), expected)
                self.assertNotEqual(expected, b"")
                self.assertEqual(sim.finish()[0], 0)

    def test_framing_errors_reach_a_reader_without_ignpar(self):
        lines = [x + b"\n" for x in (DATA / "gpsd-mtk-mt3339.nmea").read_bytes().split(b"\n")[:8]]
        bits = gpsim.frame_bits(b"".join(lines)) + [1] * gpsim.settle_bits(9600, 38400)
        expected = gpsim.uart_receive(bits, 9600, 38400, errors=True)[0]
        sim = self.start(self.capture(lines), "--start-delay", "0.5", "--unplug", "--wire",
                         "--baud", "9600")
        set_speed(sim.fd, termios.B38400, ignpar=False)
        chunks, _ = sim.read(timeout=10)
        got = b"".join(c for _, c in chunks)
        self.assertEqual(got, expected)
        self.assertGreater(got.count(b"\0"), len(lines))
        self.assertEqual(sim.finish()[0], 0)

    def test_follows_a_speed_change_made_while_it_runs(self):
        # a reader hunting for the speed: 38400 first, then the receiver's
        # 9600; every line written after the change arrives intact
        lines = zda_lines(20)
        sim = self.start(self.capture(lines), "--rate", "10", "--baud", "9600", "--unplug")
        set_speed(sim.fd, termios.B38400)
        before, _ = sim.read(timeout=0.75)
        set_speed(sim.fd, termios.B9600)
        after, _ = sim.read(timeout=10)
        early = b"".join(c for _, c in before)
        late = b"".join(c for _, c in after)
        self.assertTrue(early)
        self.assertFalse(any(x in early for x in lines), early)
        # the line being written at the change may be cut; all after it are whole
        whole = [x for x in lines if x in late]
        self.assertGreater(len(whole), 10)
        self.assertEqual(whole, lines[-len(whole):])
        self.assertTrue(late.endswith(b"".join(whole)))
        self.assertEqual(sim.finish()[0], 0)

    def test_adapter_hands_the_last_bytes_over_later(self):
        # a USB serial adapter between the UART and the reader: the last
        # bytes of each line (up to its buffer) come ADAPTER_S after the rest,
        # as the UART at the reader's speed received them
        lines = zda_lines(6)
        sim = self.start(self.capture(lines), "--rate", "4", "--baud", "9600", "--adapter",
                         "--unplug")
        set_speed(sim.fd, termios.B38400, ignpar=False)
        chunks, _ = sim.read(timeout=10)
        got = b"".join(c for _, c in chunks)
        expected = b"".join(gpsim.uart_receive(gpsim.frame_bits(x) + [1] * gpsim.settle_bits(
            9600, 38400), 9600, 38400, errors=True)[0] for x in lines)
        self.assertEqual(got, expected)
        gaps = [b[0] - a[0] for a, b in zip(chunks, chunks[1:])]
        late = [g for g in gaps if 0.8 * gpsim.ADAPTER_S <= g < 0.2]
        self.assertGreaterEqual(len(late), len(lines) // 2, gaps)
        self.assertEqual(sim.finish()[0], 0)
        # how many it holds: what came in its last 16 ms, at most its buffer
        self.assertEqual(gpsim.adapter_held(100, 1.0), 2)
        self.assertEqual(gpsim.adapter_held(100, 0.016), 64)
        self.assertEqual(gpsim.adapter_held(10, 0.001), 10)
        self.assertEqual(gpsim.adapter_held(3, 5.0), 1)

    def test_baud_sets_the_pace(self):
        # 10 lines of 96 bytes back to back at 9600 baud: 960 bytes/s, the
        # last one written 1 s after the first byte left.
        lines = txt_lines(10)
        for speed in (termios.B9600, termios.B38400):
            with self.subTest(speed=speed):
                sim = self.start(self.capture(lines), "--wire", "--baud", "9600", "--unplug")
                set_speed(sim.fd, speed)
                chunks, _ = sim.read(timeout=5)
                self.assertTrue(chunks)
                self.assertAlmostEqual(chunks[0][0] - sim.path_seen, 0.1, delta=0.08)
                self.assertAlmostEqual(chunks[-1][0] - sim.path_seen, 1.0, delta=0.15)
                self.assertEqual(sim.finish()[0], 0)


if __name__ == "__main__":
    unittest.main()

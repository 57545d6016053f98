#!/usr/bin/env python3
"""Tests for tools/gpsim, the simulated GPS receiver.

Each test starts gpsim on a small capture written here, opens the pty it
prints (only ptys gpsim made, never a real serial device) and checks what
arrives and when. Run: python3 tests/tools/test_gpsim.py
"""
import errno
import functools
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

GPSIM = Path(__file__).resolve().parents[2] / "tools" / "gpsim"
SUMMARY = re.compile(rb"^gpsim: (\d+) lines, (\d+) bytes, held back (\d+) times$", re.M)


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
        self.proc = subprocess.Popen([str(GPSIM), str(capture), *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.path = self.proc.stdout.readline().decode().rstrip("\n")
        self.path_seen = time.monotonic()
        if not self.path.startswith("/dev/pts/"):
            self.proc.kill()
            raise AssertionError(f"gpsim printed {self.path!r} as its pty")
        self.fd = os.open(open_path or self.path, os.O_RDONLY | os.O_NOCTTY)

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

    def assert_summary(self, err, lines, nbytes):
        m = SUMMARY.search(err)
        self.assertIsNotNone(m, err)
        self.assertEqual((int(m[1]), int(m[2])), (lines, nbytes), err)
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
        written, nbytes, held = map(int, m.groups())
        self.assertLess(written, len(lines))
        self.assertGreaterEqual(nbytes, written * len(lines[0]))
        self.assertLess(nbytes, (written + 1) * len(lines[0]))
        self.assertGreater(held, 0)


if __name__ == "__main__":
    unittest.main()

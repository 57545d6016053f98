# SPDX-License-Identifier: MIT
"""Leak check of the real program: orvela under valgrind --leak-check=full on
the dummy video driver, fed 10 000 sentences of the real captures through a
pty this test makes, then ended by SIGTERM, which SDL turns into a quit, so
the normal shutdown runs. Nothing may be definitely lost and valgrind may
report no error; the run must end with status 0, having logged and printed
what the handler makes of the sentences."""

import fcntl
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import harness as h  # noqa: E402  (oracle of the framing and the records)

VALGRIND = os.environ.get("VALGRIND", "valgrind")
SENTENCES = 10000
RATE = 500            # sentences a second
CAPTURES = ("gpsd-mtk-mt3339.nmea", "gpsd-garmin48.nmea", "gpsd-telit-he910.nmea",
            "signalk-gofree-marine-mux.nmea", "gpsd-gps320fw-coldboot.nmea")


def sentences(count):
    """`count` NMEA lines of the captures, in their order, the captures taken in turn."""
    lines = []
    for name in CAPTURES:
        with open(os.path.join(h.DATA, name), "rb") as f:
            lines.append([l + b"\n" for l in f.read().split(b"\n")[:-1]
                          if l[:1] in (b"$", b"!")])
    out = []
    while len(out) < count:
        for capture in lines:
            out.extend(capture[:count - len(out)])
    return out


def queued(fd):
    """Bytes written to the pty that the program has not read yet."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


class Leak(unittest.TestCase):
    def test_ten_thousand_sentences_then_sigterm(self):
        d = h.scratch_dir()
        vlog = os.path.join(d, "valgrind.log")
        pty = h.Pty()
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        proc = subprocess.Popen([VALGRIND, "--leak-check=full", "--num-callers=30",
                                 "--log-file=" + vlog, h.BIN, pty.path],
                                cwd=d, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        printed = []

        def read():
            for line in proc.stdout:
                printed.append(line)
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            end = time.monotonic() + 60
            while b"MODO LINUX\n" not in printed:
                self.assertLess(time.monotonic(), end, "no start under valgrind: %r" % printed)
                self.assertIsNone(proc.poll())
                time.sleep(0.1)
            lines = sentences(SENTENCES)
            data = b"".join(lines)
            start = time.monotonic()
            for i, line in enumerate(lines):
                pty.send(line)        # blocks while the program is behind
                wait = start + (i + 1) / RATE - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
            while queued(pty.slave):
                time.sleep(0.1)
            time.sleep(1.0)           # the last turn handles what it read
            proc.send_signal(signal.SIGTERM)
            status = proc.wait(120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            pty.close()
        reader.join(5)
        proc.stdout.close()
        self.assertEqual(status, 0)

        with open(vlog) as f:
            report = f.read()
        self.assertRegex(report, r"ERROR SUMMARY: 0 errors", report)
        lost = re.search(r"definitely lost: ([\d,]+) bytes", report)
        if lost is None:
            # valgrind's words when every block was freed
            self.assertIn("All heap blocks were freed", report)
        else:
            self.assertEqual(lost.group(1), "0", report)
        print(report[report.index("HEAP SUMMARY"):], file=sys.stderr)

        # the program did its work all along: each record is what the handler
        # makes of one GGA line of the stream, in order, and each was printed
        expected = h.expected_records(data)
        with open(os.path.join(d, "gpsreg.txt"), "rb") as f:
            records = [tuple(r.split(b"  ", 1)) for r in f.read().split(b"\n")[3:-1]]
        self.assertGreaterEqual(len(records), int((time.monotonic() - start) / 6))
        rest = iter(expected)
        self.assertTrue(all(any(r == e for e in rest) for r in records), records)
        coords = [l.rstrip(b"\n") for l in printed[printed.index(b"MODO LINUX\n") + 1:]]
        self.assertEqual(coords, [c for _, c in records])
        print("%d sentences, %d records" % (len(lines), len(records)), file=sys.stderr)
        shutil.rmtree(d)


if __name__ == "__main__":
    unittest.main()

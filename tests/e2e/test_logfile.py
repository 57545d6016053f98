# SPDX-License-Identifier: MIT
"""The position log when the file lets the monitor down: a disk that fills up
in the middle of a record and frees space again, and a FIFO in the place of
gpsreg.txt. The full disk is a small tmpfs mounted in a mount namespace of
this test's own (as root), so nothing outside the test sees it."""

import os
import shutil
import subprocess
import threading
import time
import unittest

import harness as h

GPX = os.environ.get("ORVELA_GPX", "")
PAGE = h.PAGE
HEADER = 33                # "\nFECHA " + 24 characters of asctime + "\n\n"
RECORD = 37                # "12:00:05  48 07.0005'N 011 31.0000'E\n"
FULL = "No se puede escribir en gpsreg.txt: No space left on device"
OWN_MOUNTS = False         # this test runs in a mount namespace of its own


def record(n):
    """The log line of h.fix(n), without its newline."""
    return "12:%02d:%02d  48 07.%04d'N 011 31.0000'E" % (n // 60, n % 60, n)


class Feeder:
    """Sends the fixes h.fix(0), h.fix(1), ... on the monitor's pty, one a second."""

    def __init__(self, monitor):
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(monitor,), daemon=True)
        self._thread.start()

    def _run(self, monitor):
        n = 0
        while not self._stop.is_set():
            monitor.pty.send(h.fix(n))
            n += 1
            self._stop.wait(1)

    def stop(self):
        self._stop.set()
        self._thread.join(5)


def start_monitor(test, **options):
    """A monitor that is stopped when the test ends, also when its start-up
    never ends (blocked in the open of the log)."""
    m = h.Monitor.__new__(h.Monitor)
    test.addCleanup(m.stop)
    m.__init__(**options)
    return m


def records_printed(m):
    """The coordinates lines printed after start-up."""
    out = m.output()
    return out[out.index("MODO LINUX") + 1:]


def wait_records(m, count, timeout):
    end = time.monotonic() + timeout
    while len(records_printed(m)) < count:
        if time.monotonic() > end or not m.running():
            raise AssertionError("%d records wanted; printed: %r" % (count, records_printed(m)))
        time.sleep(0.05)


class FullDisk(unittest.TestCase):
    def setUp(self):
        self.dir = h.small_tmpfs(self, OWN_MOUNTS)
        for f in h.DATA_FILES:
            os.symlink(os.path.join(h.ASSETS, f), os.path.join(self.dir, f))
        self.log = os.path.join(self.dir, "gpsreg.txt")

    def test_a_record_cut_by_a_full_disk_is_taken_back_and_the_log_goes_on(self):
        # an earlier run of such a length that this run's header and first 3
        # records end 34 bytes short of a page boundary: on a full disk the
        # 4th record is cut there
        earlier = "\nFECHA Tue Jun  5 09:41:03 2012\n\n" + "".join(
            record(n) + "\n" for n in range(105))
        cut = PAGE - len(earlier) - HEADER - 3 * RECORD
        self.assertTrue(0 < cut < RECORD, cut)
        with open(self.log, "w") as f:
            f.write(earlier)
        h.fill(os.path.join(self.dir, "relleno"))

        m = start_monitor(self, cwd=self.dir)
        feeder = Feeder(m)
        self.addCleanup(feeder.stop)
        wait_records(m, 5, 40)
        # the disk is still full: the 4th and 5th records did not go in
        while_full = m.log()
        freed = len(records_printed(m))
        os.unlink(os.path.join(self.dir, "relleno"))
        wait_records(m, freed + 2, 20)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        feeder.stop()

        printed = records_printed(m)
        final = m.log()
        self.assertEqual(final[:len(earlier)], earlier)
        run = final[len(earlier):].split("\n")
        self.assertEqual(run[0], "")
        self.assertTrue(run[1].startswith("FECHA ") and len(run[1]) == 30, run[1])
        self.assertEqual(run[2], "")
        self.assertEqual(run[-1], "")
        # whole lines: every record printed while there was room, and only those
        self.assertEqual(run[3:-1], [record(int(c[6:10])) for c in printed[:3] + printed[freed:]])
        self.assertEqual(while_full, final[:len(earlier) + HEADER + 3 * RECORD])
        errors = [e for e in m.error_output() if "gpsreg.txt" in e]
        self.assertEqual(errors, [FULL, "Se vuelve a escribir en gpsreg.txt; registros perdidos: %d"
                                  % (freed - 3)])

        # orvela-gpx reads every line of it
        gpx = subprocess.run([GPX, self.log], capture_output=True, text=True, timeout=30)
        self.assertEqual(gpx.returncode, 0, gpx.stderr)
        points = 105 + 3 + len(printed) - freed
        self.assertEqual(gpx.stderr, "orvela-gpx: %d puntos escritos, 0 líneas saltadas\n" % points)
        self.assertEqual(gpx.stdout.count("<trkpt "), points)


class Fifo(unittest.TestCase):
    def test_a_fifo_as_the_log_is_a_log_that_cannot_be_opened(self):
        d = h.scratch_dir()
        self.addCleanup(shutil.rmtree, d, True)
        os.mkfifo(os.path.join(d, "gpsreg.txt"))
        m = start_monitor(self, cwd=d)
        self.assertIn("****Error registro salida****", m.output())
        m.window()
        # it runs on without a log: a fix is still printed
        m.pty.send(h.fix(7))
        m.wait_line(record(7)[10:])
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        self.assertTrue(os.path.exists(os.path.join(d, "gpsreg.txt")))


if __name__ == "__main__":
    # the full disk is mounted in a mount namespace of the test's own
    OWN_MOUNTS = h.own_mount_namespace()
    unittest.main()

# SPDX-License-Identifier: MIT
"""Sources that never run dry, on the real binary in Xvfb: a pty flooded with
fixes, /dev/zero, a 20 MB file, and hostile TCP and UDP peers on 127.0.0.1
(a flood, an endless line, 1 MB of random bytes). The window answers Escape
within a turn and the bound of what one turn reads; nothing crashes (in the
sanitizer build no report either), and a good fix that follows is shown.
Strangers beside a UDP receiver (empty datagrams, sentences without or with
a failing checksum, the rest of the receiver's line, another address) neither
delay its fixes nor put their own on the screen or into the log."""

import os
import socket
import threading
import time
import unittest

import harness as h

# A turn: the 100 ms wait, at most 40 ms of reading and handling, the line
# being handled then; the rest is the X server's and xdotool's, and the
# sanitizer build's slower lines.
ESCAPE_S = 1.0 if h.SANITIZED else 0.6
FLOOD_S = 3.0                   # of flooding before Escape
BIG_FILE_BYTES = 20 * 1024 * 1024
COORDS = "48 07.0380'N 011 31.0000'E"


def fixes(n=2000):
    """n fixes back to back, each its own time and latitude."""
    return b"".join(h.fix(i) for i in range(n))


class Flood(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.stopping = threading.Event()
        self.cleanups = []

    def tearDown(self):
        self.stop_all()

    def stop_all(self):
        """Stops the feeders and everything else the last source started."""
        self.stopping.set()
        for stop in reversed(self.cleanups):
            stop()
        self.cleanups = []
        self.stopping = threading.Event()

    def forever(self, write, chunk):
        """A thread writing chunk again and again, without blocking, until
        the source is stopped or the reader goes."""
        stopping = self.stopping

        def run():
            try:
                while not stopping.is_set():
                    try:
                        write(chunk)
                    except BlockingIOError:
                        time.sleep(0.001)
            except OSError:
                pass
        t = threading.Thread(target=run, daemon=True)
        t.start()
        self.cleanups.append(lambda: t.join(10))

    def monitor(self, device):
        env, reports = h.sanitizer_env()
        m = h.Monitor(args=[device], env=env)
        m.reports = reports
        self.cleanups.append(m.stop)
        return m

    def escape_latency(self, m):
        """Seconds from the press of Escape to the end of the program, which must be 0."""
        t0 = time.monotonic()
        m.key("Escape", hold=0.05)
        status = m.wait(30)
        latency = time.monotonic() - t0
        self.assertEqual(status, 0)
        self.assertEqual(h.sanitizer_reports(m.reports), "")
        return latency

    # Each source below: a device for the monitor, and what feeds it once it runs.

    def pty_flood(self):
        pty = h.Pty()
        os.set_blocking(pty.master, False)
        self.cleanups.append(pty.close)
        return pty.path, lambda: self.forever(pty.send, fixes())

    def dev_zero(self):
        return "/dev/zero", lambda: None

    def big_file(self):
        path = os.path.join(self.tmp, "big.nmea")
        block = fixes()
        with open(path, "wb") as f:
            for _ in range(BIG_FILE_BYTES // len(block) + 1):
                f.write(block)
        return path, lambda: None

    def tcp_peer(self, chunk, then=None):
        """A TCP server sending chunk forever, or once and then `then` forever."""
        stopping = self.stopping

        def feed(conn):
            if then is None:
                while not stopping.is_set():
                    conn.sendall(chunk)
                return
            conn.sendall(chunk)
            while not stopping.is_set():
                conn.sendall(then)
                time.sleep(0.2)
        peer = h.TcpPeer(feed)
        self.cleanups.append(peer.close)
        return "tcp://%s:%d" % (h.LOCAL, peer.port), lambda: None

    def udp_flood(self):
        port = h.free_port(socket.SOCK_DGRAM)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.cleanups.append(s.close)
        block = fixes(20)
        return ("udp://%s:%d" % (h.LOCAL, port),
                lambda: self.forever(lambda d: s.sendto(d, (h.LOCAL, port)), block))

    def test_escape_is_answered_under_any_input(self):
        good = h.COMPLETE + b"\r\n"
        sources = [
            # name, (device, feeder) maker, a fix shown while it runs
            ("pty flood", self.pty_flood, None),
            ("/dev/zero", self.dev_zero, None),
            ("20 MB file", self.big_file, None),
            ("TCP flood", lambda: self.tcp_peer(fixes()), None),
            ("TCP endless line", lambda: self.tcp_peer(b"A" * 65536), None),
            ("TCP 1 MB random, then fixes", lambda: self.tcp_peer(os.urandom(1 << 20), good), COORDS),
            ("TCP endless line, then fixes", lambda: self.tcp_peer(b"$" * (1 << 20), b"\n" + good),
             COORDS),
            ("UDP flood", self.udp_flood, None),
        ]
        for name, make, shown in sources:
            with self.subTest(name):
                try:
                    device, feed = make()
                    m = self.monitor(device)
                    feed()
                    time.sleep(FLOOD_S)
                    if shown:
                        m.wait_line(shown, timeout=15)
                    self.assertTrue(m.running())
                    latency = self.escape_latency(m)
                    print("%s: Escape answered in %.3f s" % (name, latency))
                    self.assertLess(latency, ESCAPE_S, name)
                finally:
                    self.stop_all()

    def test_strangers_neither_stall_nor_steer_a_udp_source(self):
        real = h.fix(1)                 # the receiver's, the only fix to show
        cut = 20                        # the receiver's line, cut after "$GPGGA,120001.00,480"
        glued = h.nmea(real[1:cut].decode() + "9.9999,N,00700.0000,E,1,08,0.9,545.4,M,46.9,M,,")
        no_checksum = h.fix(2)[:-5] + b"\r\n"
        bad_checksum = h.fix(3)[:-4] + b"00\r\n"
        cases = [
            # name, after the port, the stranger's address, empty datagrams
            # a second meanwhile, what is sent in turn by whom
            ("1000 empty datagrams a second", "", h.LOCAL, 1000, [("receiver", real)]),
            ("a GGA without checksum", "", h.LOCAL, 0,
             [("stranger", no_checksum), ("receiver", real)]),
            ("a GGA whose checksum fails", "", h.LOCAL, 0,
             [("stranger", bad_checksum), ("receiver", real)]),
            ("the rest of the receiver's line, checksum and all", "", h.LOCAL, 0,
             [("receiver", real[:cut]), ("stranger", glued[cut:]), ("receiver", real)]),
            ("a good GGA from an address not heard", "?desde=" + h.LOCAL, "127.0.0.2", 0,
             [("stranger", h.fix(4)), ("receiver", real)]),
        ]
        for name, query, address, empties, steps in cases:
            with self.subTest(name):
                try:
                    port = h.free_port(socket.SOCK_DGRAM)
                    m = self.monitor("udp://%s:%d%s" % (h.LOCAL, port, query))
                    senders = {}
                    for who, bound in (("receiver", h.LOCAL), ("stranger", address)):
                        senders[who] = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        senders[who].bind((bound, 0))
                        self.cleanups.append(senders[who].close)
                    if empties:
                        self.paced(lambda: senders["stranger"].sendto(b"", (h.LOCAL, port)), empties)
                        time.sleep(1.0)
                    for who, data in steps:
                        sent = time.monotonic()
                        senders[who].sendto(data, (h.LOCAL, port))
                        time.sleep(0.2)
                    m.wait_line(coords(real), timeout=5)
                    shown = [t for t, line in m.timed_output() if line == coords(real)][0]
                    self.assertLess(shown - sent, 1.0)
                    h.settle()
                    self.assertEqual(m.output()[4:], [coords(real)])
                    self.assertEqual(m.log().splitlines()[3:], [record(real)])
                    self.assertLess(self.escape_latency(m), ESCAPE_S)
                finally:
                    self.stop_all()

    def paced(self, send, rate):
        """A thread calling send() `rate` times a second, in bursts each
        tenth of a second, until the source is stopped."""
        stopping = self.stopping

        def run():
            while not stopping.is_set():
                for _ in range(rate // 10):
                    send()
                time.sleep(0.1)
        t = threading.Thread(target=run, daemon=True)
        t.start()
        self.cleanups.append(lambda: t.join(10))


def coords(line):
    return h.gga_texts(line.rstrip(b"\r\n"))[1].decode()


def record(line):
    """The log's record of a fix."""
    hora, c, _ = h.gga_texts(line.rstrip(b"\r\n"))
    return (hora + b"  " + c).decode("latin-1")


if __name__ == "__main__":
    unittest.main()

"""Sources that never run dry, on the real binary in Xvfb: a pty flooded with
fixes, /dev/zero, a 20 MB file, and hostile TCP and UDP peers on 127.0.0.1
(a flood, an endless line, 1 MB of random bytes). The window answers Escape
within a turn and the bound of what one turn reads; nothing crashes (in the
sanitizer build no report either), and a good fix that follows is shown."""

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


if __name__ == "__main__":
    unittest.main()

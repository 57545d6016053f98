# SPDX-License-Identifier: MIT
"""Network sources on the real binary in Xvfb: Debian's gpsd started by the
test on a port of its own and fed by the simulated receiver, TCP servers and
UDP senders written here (and gps2udp), all on 127.0.0.1 (and ::1); the
window at the end and the log are those the same capture gives through a
pty. Also the DEVICE strings that are malformed or cannot be reached, the
bound of the start-up's lookup and connection (in namespaces of the test's
own, with its own hosts file and a name server that never answers), and the
hint for a peer that sends no NMEA."""

import itertools
import json
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

import harness as h
from test_replay import is_subsequence

CAPTURE = "gpsd-mtk-mt3339.nmea"
FIXES = 8                      # GGA sentences of the capture sent
SILENCE_S = 6.0                # past the 5 s that darken the lamp
LINES_PER_S = 10               # pace of the test's own senders
# gpsd finds out what the receiver speaks from its first bytes, and passes
# on the sentences after them: a few that are no fix go first
LEAD_IN = [h.nmea("GPTXT,01,01,02,ANTENNA OK")] * 3


def capture_lines(folder, lead_in=(), fixes=FIXES):
    """The first `fixes` GGA sentences of the capture, with what comes
    between them, after the lines lead_in, written into folder; returns (its
    bytes, its path, its lines)."""
    with open(os.path.join(h.DATA, CAPTURE), "rb") as f:
        data = b"".join(lead_in) + h.first_fixes(f.read(), fixes)
    path = os.path.join(folder, CAPTURE)
    with open(path, "wb") as f:
        f.write(data)
    return data, path, data.splitlines(keepends=True)


def paced(send, pieces, rate=LINES_PER_S):
    """Hands each piece to send(), `rate` a second."""
    for p in pieces:
        send(p)
        time.sleep(1.0 / rate)


def coords(line):
    return h.gga_texts(line.rstrip(b"\r\n"))[1].decode()


class Sources(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.cleanups = []

    def tearDown(self):
        for stop in reversed(self.cleanups):
            stop()

    def monitor(self, device):
        m = h.Monitor(args=[device])
        self.cleanups.append(m.stop)
        return m

    def gpsd(self, device, port=None):
        g = h.Gpsd(self.tmp, device, port)
        self.cleanups.append(g.stop)
        return g

    def sim(self, capture, *options):
        link = os.path.join(self.tmp, "gps-%d" % len(self.cleanups))
        p, path = h.gpsim(capture, *options, link=link)
        self.cleanups.append(lambda: h.end_gpsim(p))
        return p, path

    def expect_window(self, m, name, **reference):
        ref = h.paint_reference(os.path.join(self.tmp, name + ".bmp"), m.args[0], **reference)
        shot = m.screenshot(os.path.join(self.tmp, name + ".png"))
        self.assertEqual(h.pixels_differing(shot, ref), 0, name)

    def expect_log_of(self, m, data):
        """The log holds one header and fixes of the stream, in order, the
        first one first, each also printed."""
        expected = h.expected_records(data)
        log = m.log().splitlines()
        self.assertEqual(log.count(log[1]), 1)
        self.assertTrue(log[1].startswith("FECHA "))
        records = [tuple(r.encode("latin-1").split(b"  ", 1)) for r in log[3:]]
        self.assertGreaterEqual(len(records), 1)
        self.assertEqual(records[0], expected[0])
        self.assertTrue(is_subsequence(records, expected), records)
        self.assertEqual([l.encode("latin-1") for l in m.output()[4:]], [c for _, c in records])

    def end(self, m, errors=()):
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        self.assertEqual(m.error_output(), list(errors))

    def test_gpsd_passes_on_the_fixes_of_the_receiver_it_reads(self):
        data, capture, _ = capture_lines(self.tmp, LEAD_IN)
        sim, pty = self.sim(capture, "--start-delay", "3", "--unplug")
        g = self.gpsd(pty)
        self.assertNotEqual(g.port, h.GPSD_SYSTEM_PORT)
        self.assertTrue(g.socket.startswith(self.tmp))
        m = self.monitor("gpsd://%s:%d" % (h.LOCAL, g.port))
        sim.wait(60)
        time.sleep(SILENCE_S)
        self.expect_window(m, "gpsd", capture=capture, lamp=0)
        self.expect_log_of(m, data)
        self.end(m)

    def test_gpsd_stopped_and_started_again(self):
        line = h.fix(7)
        capture = os.path.join(self.tmp, "one-fix.nmea")
        with open(capture, "wb") as f:
            f.write(line)
        _, pty = self.sim(capture, "--loop", "--rate", "2")
        g = self.gpsd(pty)
        device = "gpsd://%s:%d" % (h.LOCAL, g.port)
        m = self.monitor(device)
        m.wait_line(coords(line), timeout=15)
        g.stop()
        m.wait_error("Receptor desconectado: " + device)
        h.settle()
        self.expect_window(m, "gone", lines=[line.rstrip(b"\r\n")], lamp=0)
        printed = len(m.output())
        self.gpsd(pty, g.port)
        m.wait_error("Receptor conectado: " + device)
        m.wait_errors(lambda e: True, 2, 5)
        deadline = time.monotonic() + 15
        while len(m.output()) == printed and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(m.output()[-1], coords(line))
        h.settle()
        self.expect_window(m, "back", lines=[line.rstrip(b"\r\n")])
        self.assertEqual(m.log().count("FECHA"), 1)
        self.end(m, ["Receptor desconectado: " + device, "Receptor conectado: " + device])

    def test_tcp_server_that_goes_away_and_comes_back(self):
        data, capture, lines = capture_lines(self.tmp)
        sent = threading.Event()

        def feed(conn):
            time.sleep(0.5)
            paced(conn.sendall, lines)
            sent.set()
            threading.Event().wait()          # holds the connection open

        peer = h.TcpPeer(feed)
        self.cleanups.append(peer.close)
        device = "tcp://%s:%d" % (h.LOCAL, peer.port)
        m = self.monitor(device)
        self.assertTrue(sent.wait(30))
        h.settle(1.0)
        self.expect_window(m, "tcp", capture=capture)
        self.expect_log_of(m, data)
        peer.close()
        m.wait_error("Receptor desconectado: " + device)
        h.settle()
        self.expect_window(m, "tcp-gone", capture=capture, lamp=0)
        later = h.fix(42)
        peer.feed = lambda conn: paced(conn.sendall, [later] * 40, rate=5)
        peer.listen()
        m.wait_error("Receptor conectado: " + device, timeout=10)
        m.wait_line(coords(later), timeout=15)
        self.expect_window(m, "tcp-back", lines=[later.rstrip(b"\r\n")])
        self.end(m, ["Receptor desconectado: " + device, "Receptor conectado: " + device])

    def test_udp_datagrams_however_the_stream_is_cut(self):
        data, capture, lines = capture_lines(self.tmp)
        ways = [
            # name, the datagrams
            ("one sentence each", lines),
            ("several sentences each", [b"".join(lines[i:i + 4]) for i in range(0, len(lines), 4)]),
            ("sentences split across two", [data[i:i + 45] for i in range(0, len(data), 45)]),
        ]
        for name, datagrams in ways:
            with self.subTest(name):
                self.assertEqual(b"".join(datagrams), data)
                port = h.free_port(socket.SOCK_DGRAM)
                m = self.monitor("udp://%s:%d" % (h.LOCAL, port))
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    paced(lambda d: s.sendto(d, (h.LOCAL, port)), datagrams)
                h.settle(1.0)
                self.expect_window(m, "udp-%d" % port, capture=capture)
                self.expect_log_of(m, data)
                self.end(m)

    def test_udp_source_on_every_address_is_never_gone_only_silent(self):
        port = h.free_port(socket.SOCK_DGRAM)
        m = self.monitor("udp://:%d" % port)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(h.COMPLETE + b"\r\n", (h.LOCAL, port))
        m.wait_line("48 07.0380'N 011 31.0000'E")
        time.sleep(SILENCE_S)
        self.expect_window(m, "udp-silent", lines=[h.COMPLETE], lamp=0)
        self.end(m, ["Escuchando en todas las direcciones, puerto %d" % port])

    def test_udp_source_on_every_address_hears_ipv6_too(self):
        try:
            sender = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
            sender.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback on this machine")
        self.cleanups.append(sender.close)
        port = h.free_port(socket.SOCK_DGRAM)
        m = self.monitor("udp://:%d" % port)
        line = h.fix(6)
        sender.sendto(line, ("::1", port))
        m.wait_line(coords(line))
        h.settle()
        self.expect_window(m, "udp-ipv6", lines=[line.rstrip(b"\r\n")])
        self.end(m, ["Escuchando en todas las direcciones, puerto %d" % port])

    def test_a_peer_that_sends_no_nmea_is_told_so_not_to_change_speed(self):
        garbage = [
            # scheme, what the peer sends, what the hint says is wrong
            ("tcp", b"hello, this is no receiver\r\n", "lo que llega no es NMEA"),
            ("tcp", b"\0" * 4096, "lo que llega no es NMEA"),
            ("gpsd", b'{"class":"TPV","lat":' + b"1" * 4000 + b"}\r\n",
             "el servidor no es un gpsd o no envía NMEA"),
        ]
        # unset, and the launcher's default: a socket has no speed to hunt for
        speeds = [{}, {"ORVELA_VELOCIDAD": "auto"}]
        for (scheme, chunk, what), speed in itertools.product(garbage, speeds):
            with self.subTest(scheme=scheme, chunk=chunk[:20], speed=speed):
                stop = threading.Event()

                def feed(conn, chunk=chunk, stop=stop):
                    while not stop.is_set():
                        conn.sendall(chunk)
                        time.sleep(0.1)
                peer = h.TcpPeer(feed)
                device = "%s://%s:%d" % (scheme, h.LOCAL, peer.port)
                m = h.Monitor(args=[device], env=speed)
                try:
                    m.wait_errors(lambda e: e.startswith("Aviso: llegan datos"), 1, 15)
                    self.assertEqual(m.error_output(), [
                        "Aviso: llegan datos de %s pero ninguna sentencia NMEA válida en 5 s; "
                        "%s. %s" % (device, what, h.SEE)])
                finally:
                    stop.set()
                    m.stop()
                    peer.close()

    def test_gps2udp_fed_by_gpsd(self):
        data, capture, _ = capture_lines(self.tmp, LEAD_IN)
        sim, pty = self.sim(capture, "--start-delay", "4", "--unplug")
        g = self.gpsd(pty)
        port = h.free_port(socket.SOCK_DGRAM)
        m = self.monitor("udp://%s:%d" % (h.LOCAL, port))
        sender = subprocess.Popen(["gps2udp", "-n", "-u", "%s:%d" % (h.LOCAL, port),
                                   "%s:%d" % (h.LOCAL, g.port)],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (sender.terminate(), sender.wait(10)))
        sim.wait(60)
        time.sleep(SILENCE_S)
        self.expect_window(m, "gps2udp", capture=capture, lamp=0)
        self.expect_log_of(m, data)
        self.end(m)


class Malformed(unittest.TestCase):
    def run_device(self, device, netns=False):
        """Starts the monitor on device with no display; returns (status,
        standard output lines after the banner, standard error lines)."""
        d = h.scratch_dir()
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        cmd = [h.BIN, device]
        if netns:
            # a name that does not resolve, looked up where no network is:
            # nothing leaves the machine
            cmd = ["unshare", "-rn"] + cmd
        try:
            r = subprocess.run(cmd, cwd=d, env=env, capture_output=True, timeout=30)
        finally:
            shutil.rmtree(d, ignore_errors=True)
        out = r.stdout.decode().splitlines()
        self.assertEqual(out[1:3], [device, "Monitorizar GPS " + device])
        return r.returncode, out[3:], r.stderr.decode().splitlines()

    def test_malformed_devices_name_what_is_wrong(self):
        closed = h.free_port()
        cases = [
            # DEVICE, the one line on standard error
            ("tcp://%s" % h.LOCAL, "falta el puerto"),
            ("tcp://%s:" % h.LOCAL, "falta el puerto"),
            ("udp://10110", "falta el puerto"),
            ("tcp://:%d" % closed, "falta el servidor"),
            ("tcp://%s:0" % h.LOCAL, "puerto fuera de rango (de 1 a 65535)"),
            ("gpsd://%s:65536" % h.LOCAL, "puerto fuera de rango (de 1 a 65535)"),
            ("udp://:99999999999999999999", "puerto fuera de rango (de 1 a 65535)"),
            ("tcp://%s:http" % h.LOCAL, "puerto no válido"),
            ("gpsd://%s:-1" % h.LOCAL, "puerto no válido"),
            ("tcp://[::1:%d" % closed, "falta el ']' tras la dirección"),
            ("tcp://[::1]x:%d" % closed, "texto de más tras la dirección"),
            ("tcp://%s:%d" % ("a" * 300, closed), "nombre de servidor demasiado largo"),
            ("gpsd://[]:80", "entre corchetes va una dirección IPv6"),
            ("tcp://[127.0.0.1]:80", "entre corchetes va una dirección IPv6"),
            ("udp://:%d?desde=gps.local" % closed, "?desde= no lleva una dirección numérica"),
            ("tcp://%s:%d?desde=%s" % (h.LOCAL, closed, h.LOCAL), "?desde= solo vale para udp://"),
        ]
        for device, what in cases:
            with self.subTest(device):
                status, out, err = self.run_device(device)
                self.assertEqual((status, out, err), (255, [], ["Dispositivo %s: %s" % (device, what)]))

    def test_a_host_that_does_not_resolve(self):
        if subprocess.run(["unshare", "-rn", "true"]).returncode != 0:
            self.skipTest("no network namespace to look the name up in")
        device = "tcp://no-such-host.invalid:10110"
        status, out, err = self.run_device(device, netns=True)
        self.assertEqual((status, out, len(err)), (255, [], 1))
        self.assertTrue(err[0].startswith("Dispositivo %s: no se encuentra el servidor "
                                          "no-such-host.invalid (" % device), err)

    def test_refused_at_start_up_is_a_device_that_cannot_be_opened(self):
        closed = h.free_port()
        for device in ("tcp://%s:%d" % (h.LOCAL, closed), "gpsd://%s:%d" % (h.LOCAL, closed),
                       "TCP://%s:%d" % (h.LOCAL, closed), "Gpsd://%s:%d" % (h.LOCAL, closed)):
            with self.subTest(device):
                status, out, err = self.run_device(device)
                self.assertEqual((status, out), (255, ["Error puerto de comunicaciones"]))
                self.assertEqual(err, ["No se puede abrir %s: Connection refused" % device])

    def test_other_schemes_are_paths(self):
        for device in ("http://%s:80" % h.LOCAL, "tcpx://%s:80" % h.LOCAL, "tcp:/x:1", "gpsd:"):
            with self.subTest(device):
                status, out, err = self.run_device(device)
                self.assertEqual((status, out, err), (255, ["Error puerto de comunicaciones"],
                                                      ["No se puede abrir %s: No such file or directory" % device]))


# Run inside a user, network and mount namespace of the test's own (json
# arguments: the hosts file, the resolver's file, addresses to listen on with
# a full backlog, whether a name server that never answers runs, the
# monitor's command, folder and environment): only the loopback, up, and
# nothing of it leaves. Prints the monitor's status, output and time taken.
IN_NAMESPACE = r"""
import json, socket, subprocess, sys, time
a = json.loads(sys.argv[1])
for own, system in ((a["hosts"], "/etc/hosts"), (a["resolv"], "/etc/resolv.conf")):
    subprocess.run(["mount", "--bind", own, system], check=True)
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
kept = []
for address in a["full"]:
    listener = socket.socket()
    listener.bind((address, a["port"]))
    listener.listen(0)
    kept.append(listener)
    for _ in range(4):   # the backlog fills; later connections get no answer
        c = socket.socket()
        c.setblocking(False)
        c.connect_ex((address, a["port"]))
        kept.append(c)
if a["silent_dns"]:
    dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    dns.bind(("127.0.0.1", 53))
    kept.append(dns)
t0 = time.monotonic()
r = subprocess.run(a["cmd"], cwd=a["cwd"], env=a["env"], capture_output=True, timeout=60)
print(json.dumps([r.returncode, r.stdout.decode(), r.stderr.decode(), time.monotonic() - t0]))
"""


class StartUpBound(unittest.TestCase):
    """The whole start-up lookup and connection take 5 s at most, however
    many addresses a name has and whether the name server answers."""

    BOUND_S = 5.0
    SLACK_S = 1.5

    def setUp(self):
        if subprocess.run(["unshare", "-rnm", "true"]).returncode != 0:
            self.skipTest("no namespaces of the test's own")
        self.tmp = h.temp_dir(self)

    def start(self, device, hosts="", full=(), silent_dns=False, port=10110):
        """Runs the monitor on device without a display in the namespaces;
        returns (status, standard output after the banner, standard error, seconds)."""
        files = {}
        for name, text in (("hosts", "127.0.0.1 localhost\n" + hosts),
                           ("resolv", "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n")):
            files[name] = os.path.join(self.tmp, name)
            with open(files[name], "w") as f:
                f.write(text)
        d = h.scratch_dir()
        self.addCleanup(shutil.rmtree, d, True)
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        args = dict(files, full=list(full), port=port, silent_dns=silent_dns,
                    cmd=[h.BIN, device], cwd=d, env=env)
        r = subprocess.run(["unshare", "-rnm", sys.executable, "-c", IN_NAMESPACE, json.dumps(args)],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        status, out, err, seconds = json.loads(r.stdout)
        out = out.splitlines()
        self.assertEqual(out[1:3], [device, "Monitorizar GPS " + device])
        return status, out[3:], err.splitlines(), seconds

    def test_a_name_with_several_addresses_that_never_answer(self):
        device = "tcp://receptor.prueba:10110"
        status, out, err, seconds = self.start(
            device, hosts="127.0.0.2 receptor.prueba\n127.0.0.3 receptor.prueba\n",
            full=["127.0.0.2", "127.0.0.3"])
        self.assertEqual((status, out), (255, ["Error puerto de comunicaciones"]))
        self.assertEqual(err, ["No se puede abrir %s: Connection timed out" % device])
        self.assertGreater(seconds, self.BOUND_S - self.SLACK_S)
        self.assertLess(seconds, self.BOUND_S + self.SLACK_S)

    def test_a_name_server_that_never_answers(self):
        device = "gpsd://receptor.prueba"
        status, out, err, seconds = self.start(device, silent_dns=True)
        self.assertEqual((status, out), (255, []))
        self.assertEqual(err, ["Dispositivo %s: no se encuentra el servidor receptor.prueba "
                               "(sin respuesta en 5 s)" % device])
        self.assertLess(seconds, self.BOUND_S + self.SLACK_S)

    def test_within_the_bound_the_second_address_is_still_tried(self):
        """The first address takes its share of the bound, the next one answers."""
        device = "tcp://receptor.prueba:10110"
        # refused at once on 127.0.0.3 (nothing listens there): no wait, the
        # status is the refusal's, not a time-out
        status, out, err, seconds = self.start(
            device, hosts="127.0.0.2 receptor.prueba\n127.0.0.3 receptor.prueba\n",
            full=["127.0.0.2"])
        self.assertEqual((status, out), (255, ["Error puerto de comunicaciones"]))
        self.assertEqual(err, ["No se puede abrir %s: Connection refused" % device])
        self.assertLess(seconds, self.BOUND_S + self.SLACK_S)


if __name__ == "__main__":
    unittest.main()

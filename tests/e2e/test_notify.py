# SPDX-License-Identifier: MIT
"""Desktop notifications: the real monitor on a private session bus
(dbus-run-session) with a notification service of the test's own, which
records every Notify call, or with Debian's dunst drawing its bubbles in
Xvfb. Standard error is a pipe here, as on a start from the menu; from a
terminal (a pty as standard error) nothing is sent."""

import fcntl
import json
import os
import pty
import signal
import subprocess
import sys
import time
import unittest

import harness as h

PYTHON_DBUS = os.environ.get("PYTHON3_DEBIAN", "/usr/bin/python3")
SERVICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "servicio_avisos.py")
SUMMARY = "Monitor de GPS"
ICON = "orvela"
BOUND = 2.0           # seconds the notifier waits for the service's answer
NO_SERVICE = "Sin notificaciones de escritorio: "
FAILED = "fallo de prueba"     # SDL's reason for a failure falla_sdl makes
# The private bus activates nothing: no service of the system's (such as the
# installed dunst) may stand in for the one a test wants, or for none.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Bus:
    """A private session bus, made by dbus-run-session around the service
    (servicio_avisos.py in `mode`, or dunst when mode is "dunst"), and ended
    with the test."""

    def __init__(self, test, mode=None, user=None, runtime=False):
        """`user`, a (uid, gid) pair: the bus and the service run as that user;
        `runtime`: the bus listens on the socket "bus" of its folder, where a
        desktop session puts it ($XDG_RUNTIME_DIR/bus)."""
        folder = h.temp_dir(test, "orvela-bus-")
        self.folder = folder
        if user:
            os.chown(folder, *user)
        self.record = os.path.join(folder, "notify.jsonl")
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % ("unix:path=%s/bus" % folder if runtime else "unix:tmpdir=" + folder))
        if mode == "dunst":
            inner = ["sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec dunst -config /dev/null']
        else:
            inner = [PYTHON_DBUS, SERVICE, self.record] + ([mode] if mode else [])
        self.proc = subprocess.Popen(["dbus-run-session", "--config-file=" + config, "--"] + inner, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True,
                                     start_new_session=True,
                                     **(dict(user=user[0], group=user[1], extra_groups=[])
                                        if user else {}))
        self.address = self.proc.stdout.readline().strip()
        test.assertTrue(self.address.startswith("unix:"), self.address)
        test.addCleanup(self.stop)
        if mode == "dunst":
            time.sleep(1)      # dunst owns the name once it has its window

    def env(self, **extra):
        return dict(DBUS_SESSION_BUS_ADDRESS=self.address, **extra)

    def calls(self):
        """Every Notify call recorded so far."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f]

    def wait_calls(self, count, timeout=5):
        end = time.monotonic() + timeout
        while len(self.calls()) < count and time.monotonic() < end:
            time.sleep(0.05)
        return self.calls()

    def stop(self):
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.proc.wait(10)
        self.proc.stdout.close()


def run_to_end(args, env, files=h.DATA_FILES, stderr=subprocess.PIPE):
    """Runs the monitor to its end in a scratch folder; returns (status,
    stdout lines, stderr text, seconds it took)."""
    d = h.scratch_dir(files)
    try:
        start = time.monotonic()
        r = subprocess.run([h.BIN] + args, cwd=d, env=dict(os.environ, **env), timeout=30,
                           stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL)
        took = time.monotonic() - start
    finally:
        subprocess.run(["rm", "-rf", d])
    err = r.stderr.decode(errors="replace") if r.stderr is not None else ""
    return r.returncode, r.stdout.decode(errors="replace").splitlines(), err, took


class Failures(unittest.TestCase):
    """Start-up failures reach the user as one notification each."""

    def test_data_files_and_display(self):
        missing = lambda f: tuple(x for x in h.DATA_FILES if x != f)
        cases = [  # files present, extra environment, status, stdout line, body's start
            (missing("orvela2.jpg"), {}, 1, "Error al cargar orvela2.jpg",
             "Error al cargar orvela2.jpg: "),
            (missing("orvela1.png"), {}, 1, "Error al cargar orvela1.png",
             "Error al cargar orvela1.png: "),
            (missing("tarvo.ttf"), {}, 2, "Error cargando Font", "Error cargando Font: "),
            (h.DATA_FILES, {"DISPLAY": ":4242", "SDL_VIDEODRIVER": "x11"}, 1, None,
             "No se puede abrir la pantalla: "),
        ]
        for files, extra, status, line, body in cases:
            with self.subTest(files=files, extra=extra):
                bus = Bus(self)
                port = h.Pty()
                self.addCleanup(port.close)
                got, out, err, _ = run_to_end([port.path], bus.env(**extra), files)
                self.assertEqual(got, status, out)
                if line:
                    self.assertEqual(out[-1], line)
                self.assertNotIn(NO_SERVICE, err)
                calls = bus.wait_calls(1)
                time.sleep(0.3)
                self.assertEqual(len(bus.calls()), 1, bus.calls())
                c = calls[0]
                self.assertEqual((c["summary"], c["icon"]), (SUMMARY, ICON))
                self.assertTrue(c["text"].startswith(body) and len(c["text"]) > len(body)
                                and "\n" not in c["text"], c["text"])

    def test_a_frame_or_window_that_fails(self):
        # A real X server does not refuse a frame or a new window: falla_sdl,
        # preloaded, makes SDL_Flip or SDL_SetVideoMode fail once the order
        # file names it.
        shown = "No se puede presentar la ventana: " + FAILED
        again = "Error al crear de nuevo la ventana: " + FAILED
        cases = [  # when, order, what the test does then, stdout's last line, body
            ("start-up", "flip", None, "Monitorizar GPS ", shown),
            ("mouse press", "flip", lambda m: m.click(10, 10), "MODO LINUX", shown),
            ("m", "modo", lambda m: m.key("m"), again, again),
        ]
        for when, order, act, line, body in cases:
            with self.subTest(when):
                bus = Bus(self)
                orders = os.path.join(h.temp_dir(self), "falla")
                env = bus.env(ORVELA_FALLA=orders, LD_PRELOAD=h.FALLA_SDL, ASAN_OPTIONS=(
                    os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"))
                if act is None:
                    with open(orders, "w") as f:
                        f.write(order)
                    port = h.Pty()
                    self.addCleanup(port.close)
                    got, out, _, _ = run_to_end([port.path], env)
                else:
                    m = h.Monitor(env=env)
                    self.addCleanup(m.stop)
                    with open(orders, "w") as f:
                        f.write(order)
                    act(m)
                    got = m.wait()
                    out = m.output()
                self.assertEqual(got, 3, out)
                self.assertTrue(out[-1].startswith(line), out)
                self.assertEqual([c["text"] for c in bus.wait_calls(1)], [body])
                time.sleep(0.3)
                self.assertEqual(len(bus.calls()), 1, bus.calls())

    def test_from_a_terminal_nothing_is_sent(self):
        bus = Bus(self)
        port = h.Pty()
        self.addCleanup(port.close)
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        files = tuple(x for x in h.DATA_FILES if x != "orvela2.jpg")
        got, out, _, _ = run_to_end([port.path], bus.env(), files, stderr=slave)
        os.close(slave)
        self.assertEqual((got, out[-1]), (1, "Error al cargar orvela2.jpg"))
        time.sleep(BOUND)
        self.assertEqual(bus.calls(), [])


class Receiver(unittest.TestCase):
    """What the receiver does reaches the user: a device that is not there,
    one that comes and goes, a hint."""

    def test_no_receiver(self):
        bus = Bus(self)
        dev = h.temp_dir(self, "orvela-dev-")
        os.makedirs(os.path.join(dev, "serial", "by-id"))
        open(os.path.join(dev, "ttyUSB3"), "w").close()
        os.symlink("../../ttyUSB3", os.path.join(dev, "serial", "by-id", "usb-GPS_1-port0"))
        device = os.path.join(dev, "ttyUSB0")
        got, out, err, took = run_to_end([device], bus.env(ORVELA_DEV=dev, XDG_CONFIG_HOME=""))
        self.assertEqual((got, out[-1], err), (255, "Error puerto de comunicaciones",
                                               "No se puede abrir %s: No such file or directory\n" % device))
        calls = bus.wait_calls(1)
        time.sleep(0.3)
        self.assertEqual(len(bus.calls()), 1, bus.calls())
        body = calls[0]["text"].splitlines()
        self.assertEqual(body, [
            "No se puede abrir el receptor %s: no existe ese dispositivo." % device,
            "Indique su dispositivo en ~/.config/orvela/orvela.conf con la línea "
            "«dispositivo = …» o como argumento: orvela DISPOSITIVO.",
            "Dispositivos serie presentes:",
            "  %s/serial/by-id/usb-GPS_1-port0 -> ../../ttyUSB3" % dev,
            "  %s/ttyUSB3" % dev])
        self.assertLess(took, 1.0)

    def test_unplugged_and_back_three_times_is_one_bubble(self):
        bus = Bus(self)
        link = os.path.join(h.temp_dir(self), "gps")
        sim, device = h.gpsim(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "--loop",
                              "--rate", "5", "--unplug-after", "1.5", "--replug-after", "1",
                              "--cycles", "3", link=link)
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[device], env=bus.env())
        self.addCleanup(m.stop)
        back = "Receptor conectado: " + device
        m.wait_errors(lambda e: e == back, 3, timeout=30)
        calls = bus.wait_calls(6)
        time.sleep(0.3)
        self.assertEqual(m.error_output(), ["Receptor desconectado: " + device, back] * 3)
        self.assertEqual([c["text"] for c in bus.calls()],
                         ["Receptor desconectado: " + device, back] * 3)
        first = calls[0]["id"]
        self.assertEqual([c["replaces"] for c in calls], [0] + [first] * 5)
        self.assertEqual({c["id"] for c in calls}, {first})
        m.key("Escape")
        self.assertEqual(m.wait(), 0)

    def test_the_speed_found_is_said_on_standard_error_only(self):
        # normal operation asks nothing of the user: no bubble at each start;
        # the receiver pulled out afterwards is one, and comes after it
        bus = Bus(self)
        link = os.path.join(h.temp_dir(self), "gps")
        sim, device = h.gpsim(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "--loop",
                              "--baud", "9600", "--unplug-after", "4", link=link)
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[device], env=bus.env(ORVELA_VELOCIDAD="auto"))
        self.addCleanup(m.stop)
        gone = "Receptor desconectado: " + device
        m.wait_error(gone, timeout=15)
        self.assertEqual(m.error_output(), ["Receptor a 9600 baudios: " + device, gone])
        bus.wait_calls(1)
        time.sleep(0.3)
        self.assertEqual([c["text"] for c in bus.calls()], [gone])
        m.key("Escape")
        self.assertEqual(m.wait(), 0)

    def test_hint(self):
        bus = Bus(self)
        m = h.Monitor(env=bus.env())
        self.addCleanup(m.stop)
        m.wait_errors(lambda e: e.startswith("Aviso: no llega"), 1, timeout=15)
        calls = bus.wait_calls(1)
        self.assertEqual([c["text"] for c in calls], m.error_output())
        m.key("Escape")
        self.assertEqual(m.wait(), 0)


def processes(test):
    """Pid and name of every process of this user for which test(pid) holds."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % name) as f:
                comm = f.read().strip()
            if test(int(name)):
                found.append((int(name), comm))
        except OSError:          # ended meanwhile, or not ours
            pass
    return found


def children(pid):
    """(pid, name) of each child of the process `pid`."""
    def child(p):
        with open("/proc/%d/stat" % p) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1]) == pid
    return processes(child)


def mapped(pid):
    """The files the process `pid` has mapped."""
    with open("/proc/%d/maps" % pid) as f:
        return {line.split()[-1] for line in f if len(line.split()) == 6}


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(next(line for line in f if line.startswith("VmRSS:")).split()[1])


GLIB = ("libglib-2.0", "libgio-2.0", "libgobject-2.0", "libnotify")
NOTIFIER = "orvela-notifica"     # the notifier's name, as the kernel cuts it


class Markup(unittest.TestCase):
    """A service that reads the body as markup (Debian's dunst does) shows
    the text that was sent: its & < > " ' are escaped."""

    def test_a_device_name_with_markup_is_shown_as_written(self):
        escaped = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;"}
        dev = h.temp_dir(self, "orvela-dev-")
        for name in ("gps <Garmin>", "<b>negrita</b> & más", '<a href="http://x.example/">enlace</a>',
                     "it's \"mine\""):
            with self.subTest(name=name):
                bus = Bus(self)
                device = os.path.join(dev, name)
                got, _, _, _ = run_to_end([device], bus.env(ORVELA_DEV=dev))
                self.assertEqual(got, 255)
                first = "No se puede abrir el receptor %s: no existe ese dispositivo." % device
                call = bus.wait_calls(1)[0]
                self.assertEqual(call["text"].splitlines()[0], first)
                self.assertEqual(call["body"].splitlines()[0],
                                 "".join(escaped.get(c, c) for c in first))

    def test_bytes_that_are_no_utf8_are_shown_replaced(self):
        # a name or a receiver's bytes need not be UTF-8, which D-Bus requires
        dev = h.temp_dir(self, "orvela-dev-")
        bus = Bus(self)
        device = os.path.join(dev, "gps\udcff\udce9")      # the bytes 0xff 0xe9
        got, _, _, _ = run_to_end([device], bus.env(ORVELA_DEV=dev))
        self.assertEqual(got, 255)
        shown = device.replace("\udcff\udce9", "\ufffd\ufffd")
        self.assertEqual(bus.wait_calls(1)[0]["text"].splitlines()[0],
                         "No se puede abrir el receptor %s: no existe ese dispositivo." % shown)


class Notifier(unittest.TestCase):
    """The notifier is a program of its own, started only for a bus that is
    there; the monitor maps no GLib, and no bus is ever started."""

    def test_no_bus_is_started_for_a_display_without_one(self):
        # GLib, left to find the session bus itself, starts one through
        # dbus-launch on the X display; that bus outlives the monitor
        self.assertTrue(os.environ.get("DISPLAY"), "the test's own X server")
        for address in (None, "autolaunch:"):
            with self.subTest(address=address):
                self.no_bus_left(address)

    def no_bus_left(self, address):
        """A start that fails, with standard error a pipe and the session bus
        address given (None: unset), leaves no process behind."""
        mark = "orvela-no-bus-%d-%d" % (os.getpid(), time.monotonic_ns())
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(ORVELA_TEST_MARK=mark, **({"DBUS_SESSION_BUS_ADDRESS": address} if address else {}))

        def marked(pid):
            with open("/proc/%d/environ" % pid, "rb") as f:
                return ("ORVELA_TEST_MARK=" + mark).encode() in f.read().split(b"\0")
        self.addCleanup(lambda: [os.kill(p, signal.SIGTERM) for p, _ in processes(marked)])
        port = h.Pty()
        self.addCleanup(port.close)
        d = h.scratch_dir(tuple(x for x in h.DATA_FILES if x != "orvela2.jpg"))
        self.addCleanup(subprocess.run, ["rm", "-rf", d])
        r = subprocess.run([h.BIN, port.path], cwd=d, env=env, timeout=30, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"Error al cargar orvela2.jpg", r.stdout)
        end = time.monotonic() + 2 * BOUND
        while any(name.startswith("orvela") for _, name in processes(marked)) \
                and time.monotonic() < end:
            time.sleep(0.05)
        time.sleep(0.5)
        self.assertEqual(processes(marked), [])
        self.assertFalse(os.path.exists(os.path.join(os.environ["HOME"], ".dbus")))

    def test_the_bus_of_the_runtime_folder_is_used(self):
        bus = Bus(self, runtime=True)
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env["XDG_RUNTIME_DIR"] = bus.folder
        d = h.scratch_dir(tuple(x for x in h.DATA_FILES if x != "orvela2.jpg"))
        self.addCleanup(subprocess.run, ["rm", "-rf", d])
        r = subprocess.run([h.BIN, "/dev/null"], cwd=d, env=env, timeout=30, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 1)
        self.assertEqual([c["text"].split(":")[0] for c in bus.wait_calls(1)],
                         ["Error al cargar orvela2.jpg"])

    def test_the_monitor_maps_no_glib_and_its_notifier_holds_no_port(self):
        bus = Bus(self)
        m = h.Monitor(linked=True, env=bus.env())
        self.addCleanup(m.stop)
        self.assertEqual(children(m.proc.pid), [])      # nothing to say yet: no notifier
        device = m.args[0]
        port = os.path.realpath(device)
        m.pty.unplug()
        m.wait_error("Receptor desconectado: " + device)
        self.assertEqual([c["text"] for c in bus.wait_calls(1)], ["Receptor desconectado: " + device])
        notifiers = children(m.proc.pid)
        self.assertEqual([name for _, name in notifiers], [NOTIFIER])
        notifier = notifiers[0][0]
        self.assertEqual([f for f in mapped(m.proc.pid) if any(g in f for g in GLIB)], [])
        self.assertTrue(any("libnotify" in f for f in mapped(notifier)))
        held = [os.readlink("/proc/%d/fd/%s" % (notifier, n)) for n in os.listdir("/proc/%d/fd" % notifier)]
        self.assertNotIn(port, held)
        print("resident: monitor %d kB, notifier %d kB"
              % (resident_kb(m.proc.pid), resident_kb(notifier)), file=sys.stderr)
        m.key("Escape")
        self.assertEqual(m.wait(), 0)

    def test_a_log_another_monitor_holds(self):
        d = h.scratch_dir()
        self.addCleanup(subprocess.run, ["rm", "-rf", d])
        log = os.open(os.path.join(d, "gpsreg.txt"), os.O_WRONLY | os.O_CREAT, 0o644)
        self.addCleanup(os.close, log)
        fcntl.flock(log, fcntl.LOCK_EX)
        bus = Bus(self)
        m = h.Monitor(env=bus.env(), cwd=d)
        self.addCleanup(m.stop)
        taken = "gpsreg.txt lo anota ya otro monitor; este no anota"
        m.wait_error(taken)
        calls = bus.wait_calls(1)
        self.assertEqual([c["body"] for c in calls], [taken])
        m.key("Escape")
        self.assertEqual(m.wait(), 0)


class WithoutService(unittest.TestCase):
    """No bus, a bus without the service, a service that never answers: the
    monitor runs as ever, and its loop never waits on the bus."""

    def test_monitor_goes_on(self):
        cases = [  # bus, stderr lines about notifications
            ("none", 0), ("--no-name", 1), ("--mute", 1), ("answers", 0)]
        for mode, said in cases:
            with self.subTest(mode=mode):
                if mode == "none":
                    env = dict(DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/orvela-bus")
                else:
                    env = Bus(self, None if mode == "answers" else mode).env()
                launched = time.monotonic()
                m = h.Monitor(linked=True, env=env)
                to_window = m.started() - launched
                self.addCleanup(m.stop)
                device = m.args[0]
                m.pty.unplug()          # a message right away: gone
                m.wait_error("Receptor desconectado: " + device)
                gone_at = time.monotonic()
                time.sleep(BOUND + 1)
                m.pty = h.Pty(device)
                m.wait_error("Receptor conectado: " + device, timeout=5)
                for n in range(12):
                    m.pty.send(h.fix(n))
                    time.sleep(0.1)
                fixes = [line for line in m.output() if line.startswith("48")]
                self.assertTrue(fixes, m.output())
                start = time.monotonic()
                m.key("Escape")
                self.assertEqual(m.wait(), 0)
                ended = time.monotonic() - start
                errors = m.error_output()
                about = [e for e in errors if e.startswith(NO_SERVICE)]
                self.assertEqual(len(about), said, errors)
                self.assertEqual([e for e in errors if not e.startswith(NO_SERVICE)],
                                 ["Receptor desconectado: " + device,
                                  "Receptor conectado: " + device])
                self.assertLess(ended, 1.0)
                self.assertLess(to_window, BOUND)
                print("%s: start to the window %.3f s; Escape to the end %.3f s; "
                      "the gone notice at %.3f s" %
                      (mode, to_window, ended, gone_at - m.started()), file=sys.stderr)

    def test_a_notifier_that_has_ended_is_no_zombie(self):
        # it ends on its own on a bus without the service, or is killed; no
        # message follows, which would have reaped it before
        def killed(notifier):
            os.kill(notifier, signal.SIGKILL)
        cases = [("--no-name", None), ("answers", killed)]
        for mode, end in cases:
            with self.subTest(mode=mode):
                bus = Bus(self, None if mode == "answers" else mode)
                m = h.Monitor(linked=True, env=bus.env())
                self.addCleanup(m.stop)
                m.pty.unplug()
                m.wait_error("Receptor desconectado: " + m.args[0])
                notifiers = []
                deadline = time.monotonic() + BOUND
                while not notifiers and time.monotonic() < deadline:
                    notifiers = [p for p, name in children(m.proc.pid) if name == NOTIFIER]
                    time.sleep(0.02)
                if end:
                    self.assertEqual(len(bus.wait_calls(1)), 1)
                    self.assertEqual(len(notifiers), 1)
                    end(notifiers[0])
                else:
                    m.wait_errors(lambda e: e.startswith(NO_SERVICE), 1, 2 * BOUND)
                deadline = time.monotonic() + BOUND
                while children(m.proc.pid) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(children(m.proc.pid), [])
                self.assertTrue(m.running())
                m.key("Escape")
                self.assertEqual(m.wait(), 0)

    def test_escape_while_the_service_holds_a_call(self):
        # the notifier waits on a service that never answers; the monitor's
        # window does not, and its standard error ends with the notifier
        bus = Bus(self, "--mute")
        m = h.Monitor(linked=True, env=bus.env())
        self.addCleanup(m.stop)
        m.pty.unplug()
        m.wait_error("Receptor desconectado: " + m.args[0])
        h.settle(0.3)
        start = time.monotonic()
        m.key("Escape")
        status = m.proc.wait(5)
        ended = time.monotonic() - start
        m.wait()
        closed = time.monotonic() - start
        self.assertEqual(status, 0)
        self.assertLess(ended, 1.0)
        self.assertLess(closed, BOUND + 0.5)
        self.assertEqual([e for e in m.error_output() if e.startswith(NO_SERVICE)],
                         [NO_SERVICE + "el servicio de notificaciones no responde"])
        print("call held: Escape to the end %.3f s; standard error closed %.3f s after Escape"
              % (ended, closed), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()

"""Desktop notifications: the real monitor on a private session bus
(dbus-run-session) with a notification service of the test's own, which
records every Notify call, or with Debian's dunst drawing its bubbles in
Xvfb. Standard error is a pipe here, as on a start from the menu; from a
terminal (a pty as standard error) nothing is sent."""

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


class Bus:
    """A private session bus, made by dbus-run-session around the service
    (servicio_avisos.py in `mode`, or dunst when mode is "dunst"), and ended
    with the test."""

    def __init__(self, test, mode=None):
        self.record = os.path.join(h.temp_dir(test, "orvela-bus-"), "notify.jsonl")
        if mode == "dunst":
            inner = ["sh", "-c", 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec dunst -config /dev/null']
        else:
            inner = [PYTHON_DBUS, SERVICE, self.record] + ([mode] if mode else [])
        self.proc = subprocess.Popen(["dbus-run-session", "--"] + inner, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True,
                                     start_new_session=True)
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
    err = r.stderr.decode() if r.stderr is not None else ""
    return r.returncode, r.stdout.decode().splitlines(), err, took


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
                self.assertTrue(c["body"].startswith(body) and len(c["body"]) > len(body)
                                and "\n" not in c["body"], c["body"])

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


if __name__ == "__main__":
    unittest.main()

"""Drives the real orvela binary in a real X server (Xvfb) for the
end-to-end tests: a scratch working directory with the data files, a
pseudo-terminal as the serial port, key presses and clicks with xdotool,
screenshots with xwd, and reference pictures painted by orvela_pinta."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty
from fractions import Fraction

BIN = os.environ.get("ORVELA_BIN", "")
PINTA = os.environ.get("ORVELA_PINTA", "")
WMCLOSE = os.environ.get("ORVELA_WMCLOSE", "")
ASSETS = os.environ.get("ORVELA_ASSETS", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data")
GPSIM = os.path.join(ROOT, "tools", "gpsim")
DATA_FILES = ("orvela2.jpg", "orvela1.png", "tarvo.ttf")
TITLE = "Monitor de GPS"

COMPLETE = b"$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69"


def temp_dir(test, prefix="orvela-e2e-"):
    """A new directory that is removed when the test ends."""
    d = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, d, True)
    return d


def scratch_dir(files=DATA_FILES):
    """A new working directory holding links to the named data files."""
    d = tempfile.mkdtemp(prefix="orvela-e2e-")
    for f in files:
        os.symlink(os.path.join(ASSETS, f), os.path.join(d, f))
    return d


class Pty:
    """A pseudo-terminal made by the test; the monitor opens its slave end."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)

    def send(self, data):
        os.write(self.master, data)

    def unplug(self):
        """Closes both ends the test holds, as when the receiver is pulled out."""
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.slave = -1

    def close(self):
        self.unplug()


class Monitor:
    """One run of the monitor, started in a scratch directory."""

    def __init__(self, args=None, files=DATA_FILES, env=None, cwd=None):
        self._own_dir = cwd is None
        self.dir = cwd or scratch_dir(files)
        self.pty = None
        if args is None:
            self.pty = Pty()
            args = [self.pty.path]
        self.args = args
        self.env = dict(os.environ)
        self.env.update(env or {})
        self._window = None
        self.lines = []
        self.times = []
        self._cond = threading.Condition()
        self.proc = subprocess.Popen([BIN] + self.args, cwd=self.dir, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.wait_line("MODO LINUX")
        # right after that line the program throws away what waits on the port
        settle(0.3)

    def _read(self):
        for raw in self.proc.stdout:
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.times.append(time.monotonic())
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def wait_line(self, text, timeout=10):
        """Waits until a line equal to text has been printed."""
        end = time.monotonic() + timeout
        with self._cond:
            while text not in self.lines:
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._reader.is_alive()):
                    raise AssertionError("no line %r; printed: %r" % (text, self.lines))
                self._cond.wait(min(left, 0.1))

    def output(self):
        with self._cond:
            return list(self.lines)

    def timed_output(self):
        """(arrival time, line) of every line printed so far."""
        with self._cond:
            return list(zip(self.times, self.lines))

    def window(self):
        if self._window is None:
            out = subprocess.run(["xdotool", "search", "--sync", "--name", "^%s$" % TITLE],
                                 capture_output=True, text=True, timeout=10).stdout.split()
            self._window = out[0]
        return self._window

    def key(self, name, hold=0.05):
        w = self.window()
        subprocess.run(["xdotool", "keydown", "--window", w, name], check=True)
        time.sleep(hold)
        subprocess.run(["xdotool", "keyup", "--window", w, name], stderr=subprocess.DEVNULL)

    def click(self, x, y, button=1):
        """A real click (XTEST) at window position (x, y)."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window(), str(x), str(y),
                        "click", str(button)], check=True, stderr=subprocess.DEVNULL)

    def close_window(self):
        subprocess.run([WMCLOSE, self.window()], check=True)

    def screenshot(self, path):
        """The whole 640x480 screen, which the window covers, in full screen or not."""
        self.window()
        xwd = subprocess.run(["xwd", "-silent", "-root"], capture_output=True, check=True).stdout
        subprocess.run(["convert", "xwd:-", "png:" + path], input=xwd, check=True)
        return path

    def wait(self, timeout=10):
        """Waits for the program to end and returns its exit status."""
        status = self.proc.wait(timeout)
        self._reader.join(5)
        return status

    def running(self):
        return self.proc.poll() is None

    def log(self):
        path = os.path.join(self.dir, "gpsreg.txt")
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def stop(self):
        """Ends the program if it still runs; removes the scratch directory it made."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        if self.pty:
            self.pty.close()
        if self._own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def settle(seconds=0.6):
    """Gives the monitor a few turns of its 100 ms loop."""
    time.sleep(seconds)


def paint_reference(path, device, lines=(), capture=None, repaint=False):
    """Paints what the window should show after the given lines or capture,
    and after a full repaint when asked."""
    d = scratch_dir()
    args = [PINTA, path, device]
    for line in lines:
        args += ["-l", line.decode("latin-1")]
    if capture:
        args += ["-f", capture]
    if repaint:
        args += ["-k", "f"]
    subprocess.run(args, cwd=d, check=True, env=dict(os.environ, SDL_VIDEODRIVER="dummy"),
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(d)
    return path


def pixels_differing(a, b):
    """Number of pixels in which two pictures differ (ImageMagick compare)."""
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True,
                       text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        raise AssertionError("compare failed: %s" % r.stderr)


def gpsim(capture, *options):
    """Starts the simulated receiver on a capture; returns (process, pty path)."""
    p = subprocess.Popen([GPSIM, capture] + list(options), stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    path = p.stdout.readline().strip()
    return p, path


def end_gpsim(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
    p.wait(10)


def _fields(text):
    """The field table after splitting text at commas: 22 fields of at most 15 characters."""
    fields = text.split(b",")[:22]
    return [f[:15] for f in fields]


def _insert(text, n, ch):
    """Insertion into the working buffer: past the end of the text it changes nothing."""
    return text[:n] + ch + text[n:] if n <= len(text) else text


def gga_texts(line, earlier=None):
    """The time text and the coordinates text the monitor makes of a GGA line
    (without its CR LF); `earlier` is the field table left by the lines before."""
    table = list(earlier) if earlier else [b""] * 22
    for i, f in enumerate(_fields(line)):
        table[i] = f
    hora = _insert(_insert(table[1], 2, b":"), 5, b":")[:8]
    coords = b"%s'%s %s'%s" % (table[2], table[3], table[4], table[5])
    coords = _insert(_insert(coords, 2, b" "), 16, b" ")
    return hora, coords, table


def framed_lines(data):
    """The lines the monitor hands on from a byte stream: cut at LF, the last
    two bytes dropped, cut at a NUL, lines over 99 bytes before their LF dropped."""
    lines = []
    for chunk in data.split(b"\n")[:-1]:
        raw = chunk + b"\n"
        if len(raw) > 100:
            continue
        text = raw[:max(len(raw), 2) - 2]
        lines.append(text.split(b"\0")[0])
    return lines


def expected_records(data):
    """For each GGA line of a byte stream, in order: (time text, coordinates text)."""
    records = []
    table = None
    for line in framed_lines(data):
        if line.startswith(b"$GPGG"):
            hora, coords, table = gga_texts(line, table)
            records.append((hora, coords))
    return records


def first_fixes(data, n):
    """The capture up to the line before its (n+1)-th GGA sentence."""
    out = []
    seen = 0
    for line in data.splitlines(keepends=True):
        if line.startswith(b"$GPGG"):
            seen += 1
            if seen > n:
                break
        out.append(line)
    return b"".join(out)


def replay_start(folder, capture_name, fixes):
    """Starts the simulated receiver on the first `fixes` GGA sentences of a
    capture of tests/data (copied into folder), sending after 2 s and
    unplugging at the end; returns (the bytes it sends, process, pty path)."""
    with open(os.path.join(DATA, capture_name), "rb") as f:
        data = first_fixes(f.read(), fixes)
    capture = os.path.join(folder, capture_name)
    with open(capture, "wb") as f:
        f.write(data)
    sim, path = gpsim(capture, "--start-delay", "2", "--unplug")
    return data, sim, path


def gga_degrees(field, hemisphere, digits):
    """A GGA field "dddmm.mmmm" (`digits` of degrees) as exact degrees:
    degrees + minutes / 60, negative in the S and W hemispheres."""
    v = int(field[:digits]) + Fraction(field[digits:].decode()) / 60
    return -v if hemisphere in (b"S", b"W") else v

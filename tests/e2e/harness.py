# SPDX-License-Identifier: MIT
"""Drives the real orvela binary in a real X server (Xvfb) for the
end-to-end tests: a scratch working directory with the data files, a
pseudo-terminal as the serial port, key presses and clicks with xdotool,
screenshots with xwd, and reference pictures painted by orvela_pinta."""

import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty
from fractions import Fraction

BIN = os.environ.get("ORVELA_BIN", "")
PINTA = os.environ.get("ORVELA_PINTA", "")
WMCLOSE = os.environ.get("ORVELA_WMCLOSE", "")
FALLA_SDL = os.environ.get("ORVELA_FALLA_SDL", "")   # preloaded to make SDL calls fail
ASSETS = os.environ.get("ORVELA_ASSETS", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data")
GPSIM = os.path.join(ROOT, "tools", "gpsim")
DATA_FILES = ("orvela2.jpg", "orvela1.png", "tarvo.ttf")
SANITIZED = bool(os.environ.get("ORVELA_SANITIZED"))
LOCAL = "127.0.0.1"
GPSD_SYSTEM_PORT = 2947      # the system's gpsd, never used by a test
TITLE = "Monitor de GPS"
PAGES = 4                    # main, satellites, sentences, precision: the pages Tab goes round
README_SECTION = "Nothing shows?"   # the README's section that the hints name
# How every hint ends: the manual page's section, by its Spanish and English
# names, and the README's, in the folder the build installs the README to.
SEE = "Véase man orvela, «DIAGNÓSTICOS» («DIAGNOSTICS» en inglés), o «%s» en %s/README.md." % (
    README_SECTION, os.environ.get("ORVELA_DOC_DIR", ""))

NO_BUS = "unix:path=/nonexistent/orvela-tests-bus"   # a session bus that is not there


def own_environment():
    """Makes this test process's environment the tests' own, before any
    program is started: no session bus of the user's (a notification would
    reach the user's screen, or D-Bus would start one on the test's X
    server), no XDG folder of the user's, a scratch HOME. Every program a
    test starts inherits it; a test that wants a bus passes its own."""
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = NO_BUS
    for name in [n for n in os.environ if n.startswith("XDG_")]:
        del os.environ[name]
    os.environ["HOME"] = tempfile.mkdtemp(prefix="orvela-home-")


own_environment()

COMPLETE = b"$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69"


def nmea(body):
    """The sentence "$body*hh" with its checksum, ended by CR LF."""
    checksum = 0
    for c in body.encode():
        checksum ^= c
    return ("$%s*%02X\r\n" % (body, checksum)).encode()


def fix(n, talker="GP"):
    """The n-th of a series of GGA fixes, each with its own time and latitude."""
    return nmea("%sGGA,%02d%02d%02d.00,4807.%04d,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,"
                % (talker, 12 + n // 3600, n // 60 % 60, n % 60, n % 10000))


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
    """A pseudo-terminal made by the test; the monitor opens its slave end,
    named by its own path or, given `link`, by a link to it, as udev names a
    receiver. A monitor whose receiver has gone opens its path again every
    second, but only a link (or a USB serial device): a test that unplugs and
    plugs back in hands it a link, which goes with the pty."""

    def __init__(self, link=None):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.link = link
        self.path = os.ttyname(self.slave)
        if link:
            os.symlink(self.path, link)
            self.path = link

    def send(self, data):
        os.write(self.master, data)

    def unplug(self):
        """Closes both ends the test holds, as when the receiver is pulled out."""
        if self.link and os.path.islink(self.link):
            os.unlink(self.link)
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.slave = -1

    def close(self):
        self.unplug()


class Monitor:
    """One run of the monitor (or of the program given, which starts it),
    started in a scratch directory."""

    def __init__(self, args=None, files=DATA_FILES, env=None, cwd=None, program=None,
                 linked=False):
        """With no args the monitor reads a new pty, through a link to it
        when `linked`; `program` starts another program than the monitor
        (its launcher)."""
        self._own_dir = cwd is None
        self.dir = cwd or scratch_dir(files)
        self.pty = None
        self._link_dir = None
        if args is None:
            self._link_dir = tempfile.mkdtemp(prefix="orvela-dev-") if linked else None
            self.pty = Pty(os.path.join(self._link_dir, "gps") if linked else None)
            args = [self.pty.path]
        self.args = args
        self.env = dict(os.environ)
        self.env.update(env or {})
        self._window = None
        self.lines = []
        self.times = []
        self.errors = []
        self.error_times = []
        self._cond = threading.Condition()
        self.proc = subprocess.Popen([program or BIN] + self.args, cwd=self.dir, env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._collect, daemon=True,
                                        args=(self.proc.stdout, self.lines, self.times))
        self._reader.start()
        self._error_reader = threading.Thread(target=self._collect, daemon=True,
                                              args=(self.proc.stderr, self.errors, self.error_times))
        self._error_reader.start()
        self.wait_line("MODO LINUX")
        # right after that line the program throws away what waits on the port
        settle(0.3)

    def _collect(self, stream, lines, times):
        """Reads one of the program's output streams into lines, with the
        arrival time of each, until the program closes it."""
        for raw in stream:
            with self._cond:
                lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                times.append(time.monotonic())
                self._cond.notify_all()
        with self._cond:
            self._cond.notify_all()

    def _wait(self, done, failure, timeout, reader):
        """Waits until done() holds; raises failure() when the time is up or
        the program has ended and `reader` has read all it printed."""
        end = time.monotonic() + timeout
        with self._cond:
            while not done():
                left = end - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not reader.is_alive()):
                    raise AssertionError(failure())
                self._cond.wait(min(left, 0.1))

    def wait_error(self, text, timeout=10):
        """Waits until a line equal to text has been printed on standard error."""
        self.wait_errors(lambda e: e == text, 1, timeout)

    def error_output(self):
        """The lines printed on standard error so far."""
        with self._cond:
            return list(self.errors)

    def timed_errors(self):
        """(arrival time, line) of every line printed on standard error so far."""
        with self._cond:
            return list(zip(self.error_times, self.errors))

    def started(self):
        """When "MODO LINUX" arrived: the port has just been drained."""
        with self._cond:
            return self.times[self.lines.index("MODO LINUX")]

    def wait_errors(self, test, count, timeout):
        """Waits until `count` lines on standard error satisfy test(line)."""
        self._wait(lambda: len([e for e in self.errors if test(e)]) >= count,
                   lambda: "%d error lines wanted; printed: %r" % (count, self.errors),
                   timeout, self._error_reader)

    def cpu_seconds(self):
        """CPU time the program's threads have used so far, to the
        nanosecond: the clock ticks of /proc/PID/stat are 10 ms, 0.05 % of a
        core over 20 s."""
        tasks = "/proc/%d/task" % self.proc.pid
        total = 0
        for task in os.listdir(tasks):
            try:
                with open(os.path.join(tasks, task, "schedstat")) as f:
                    total += int(f.read().split()[0])
            except FileNotFoundError:   # a thread that has just ended
                pass
        return total / 1e9

    def resident_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS")

    def descriptors(self):
        """What each open descriptor of the program points at."""
        d = "/proc/%d/fd" % self.proc.pid
        found = {}
        for n in os.listdir(d):
            try:
                found[int(n)] = os.readlink(os.path.join(d, n))
            except OSError:
                pass
        return found

    def wait_line(self, text, timeout=10):
        """Waits until a line equal to text has been printed."""
        self._wait(lambda: text in self.lines,
                   lambda: "no line %r; printed: %r" % (text, self.lines), timeout, self._reader)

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
        press_key(self.window(), name, hold)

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
        self._error_reader.join(5)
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
        self.proc.stderr.close()
        if self.pty:
            self.pty.close()
        if self._link_dir:
            shutil.rmtree(self._link_dir, ignore_errors=True)
        if self._own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def press_key(window, name, hold=0.05):
    """Presses the key in the window, holds it, and lets it go. The release
    goes to the server, not to the window: sent to a window that the key
    has closed it would be lost, the key would stay down in the server, and
    SDL 2 (under sdl12-compat) would find it held when the next window opens."""
    subprocess.run(["xdotool", "keydown", "--window", window, name], check=True)
    time.sleep(hold)
    subprocess.run(["xdotool", "keyup", name], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def tap_key(window, name, hold):
    """A real tap of the key (XTEST), held `hold` seconds (0: let go at
    once), on the window given the focus first: both the press and the
    release reach it, as from a keyboard. One xdotool run, so that no
    start-up of a second one stretches the hold."""
    args = ["xdotool", "windowfocus", "--sync", window, "keydown", name]
    if hold:
        args += ["sleep", "%g" % hold]
    subprocess.run(args + ["keyup", name], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def settle(seconds=0.6):
    """Gives the monitor a few turns of its 100 ms loop."""
    time.sleep(seconds)


def paint_reference(path, device, lines=(), capture=None, repaint=False, lamp=None, env=None,
                    steps=()):
    """Paints what the window should show after the given lines or capture,
    after a full repaint when asked, and with the "GPS ok" lamp then put out
    (lamp=0) or lit (lamp=1) when asked; `env` adds to the painter's
    environment. `steps` are more of the painter's options, applied last in
    their order, such as ("-t", "tab") for Tab or ("-l", LINE)."""
    d = scratch_dir()
    args = [PINTA, path, device]
    for line in lines:
        args += ["-l", line.decode("latin-1")]
    if capture:
        args += ["-f", capture]
    if repaint:
        args += ["-k", "f"]
    if lamp is not None:
        args += ["-g", str(lamp)]
    args += list(steps)
    subprocess.run(args, cwd=d, check=True, env=dict(os.environ, SDL_VIDEODRIVER="dummy", **(env or {})),
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(d)
    return path


def paint_sentences(path, device, capture=None, tick=100000, env=None):
    """Paints the sentences page as the capture's bytes, all received at tick
    0, leave it at `tick` ms (100 s: every rate aged out), with DEVICE opened
    first as the monitor opens it: call it once no monitor holds DEVICE."""
    d = scratch_dir()
    args = [PINTA, path, device, "-a", "1"] + (["-f", capture] if capture else []) + ["-s", str(tick)]
    subprocess.run(args, cwd=d, check=True, env=dict(os.environ, SDL_VIDEODRIVER="dummy", **(env or {})),
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(d)
    return path


def masked(path, box, folder):
    """The picture with the rectangle box (x, y, w, h) painted black."""
    x, y, w, hh = box
    out = os.path.join(folder, "masked-" + os.path.basename(path) + ".png")
    subprocess.run(["convert", path, "-fill", "black", "-draw",
                    "rectangle %d,%d %d,%d" % (x, y, x + w - 1, y + hh - 1), out], check=True)
    return out


def pixels_differing(a, b):
    """Number of pixels in which two pictures differ (ImageMagick compare)."""
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True,
                       text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        raise AssertionError("compare failed: %s" % r.stderr)


def gpsim(capture, *options, link=None):
    """Starts the simulated receiver on a capture; returns (process, device):
    the pty's path, or the link to it when `link` is given (the way to go
    for a receiver that unplugs, see Pty)."""
    extra = ["--link", link] if link else []
    p = subprocess.Popen([GPSIM, capture] + list(options) + extra, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    path = p.stdout.readline().strip()
    return p, link or path


def end_gpsim(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
    p.wait(10)
    p.stdout.close()
    p.stderr.close()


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
    latitude = b"%s'%s " % (table[2], table[3])
    coords = latitude + b"%s'%s" % (table[4], table[5])
    at = _minutes(table[2])
    coords = _insert(coords, 2 if at is None else at, b" ")
    at = _minutes(table[4])
    coords = _insert(coords, 16 if at is None else len(latitude) + 1 + at, b" ")
    return hora, coords, table


def _minutes(field):
    """Where the space between degrees and minutes goes in a coordinates
    field "dddmm.m...": before the two digits in front of the point. None
    when it has no point with a degree digit before those two (the space
    then goes in at position 2 or 16 of the whole text)."""
    point = field.find(b".")
    return point - 2 if point > 2 else None


def framed_lines(data):
    """The lines the monitor hands on from a byte stream: cut at LF, the LF
    and a CR right before it dropped, cut at a NUL, lines over 99 bytes
    before their LF dropped."""
    lines = []
    for chunk in data.split(b"\n")[:-1]:
        if len(chunk) + 1 > 100:
            continue
        text = chunk[:-1] if chunk.endswith(b"\r") else chunk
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
    unplugging at the end; returns (the bytes it sends, process, the path of
    a link to its pty)."""
    with open(os.path.join(DATA, capture_name), "rb") as f:
        data = first_fixes(f.read(), fixes)
    capture = os.path.join(folder, capture_name)
    with open(capture, "wb") as f:
        f.write(data)
    sim, path = gpsim(capture, "--start-delay", "2", "--unplug",
                      link=os.path.join(folder, "gps-" + capture_name))
    return data, sim, path


def gga_degrees(field, hemisphere, digits):
    """A GGA field "dddmm.mmmm" (`digits` of degrees) as exact degrees:
    degrees + minutes / 60, negative in the S and W hemispheres."""
    v = int(field[:digits]) + Fraction(field[digits:].decode()) / 60
    return -v if hemisphere in (b"S", b"W") else v


def sanitizer_env():
    """(environment, folder): in the sanitizer build, the variables that make
    ASan and UBSan write their reports into a new folder of their own;
    ({}, None) in the normal build."""
    if not SANITIZED:
        return {}, None
    reports = tempfile.mkdtemp(prefix="orvela-reports-")
    env = {}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        env[name] = ":".join(filter(None, [os.environ.get(name, ""),
                                           "log_path=" + os.path.join(reports, "report")]))
    return env, reports


def sanitizer_reports(reports):
    """Everything the sanitizers wrote into the folder; "" when none (or no folder)."""
    text = ""
    for path in glob.glob(os.path.join(reports or "", "report*")):
        with open(path, errors="replace") as f:
            text += f.read()
    return text


def free_port(kind=socket.SOCK_STREAM):
    """A port of 127.0.0.1 that nothing uses now, never the system gpsd's."""
    while True:
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind((LOCAL, 0))
            port = s.getsockname()[1]
        if port != GPSD_SYSTEM_PORT:
            return port


def wait_listening(port, timeout=10):
    """Waits until a TCP server accepts connections on 127.0.0.1:port."""
    end = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection((LOCAL, port), timeout=0.5).close()
            return
        except OSError:
            if time.monotonic() > end:
                raise AssertionError("nothing listens on port %d" % port)
            time.sleep(0.05)


class Gpsd:
    """Debian's gpsd in the foreground, started by the test on a port and a
    control socket of its own in `folder`, reading `device`; never the
    system's gpsd."""

    def __init__(self, folder, device, port=None):
        self.port = port or free_port()
        assert self.port != GPSD_SYSTEM_PORT
        self.socket = os.path.join(folder, "gpsd.sock")
        self.log = open(os.path.join(folder, "gpsd-%d.log" % self.port), "ab")
        self.proc = subprocess.Popen(["gpsd", "-N", "-n", "-S", str(self.port), "-F", self.socket,
                                      device], stdout=self.log, stderr=subprocess.STDOUT)
        wait_listening(self.port)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(10)
        self.log.close()


class TcpPeer:
    """A TCP server of the test on 127.0.0.1: accepts one monitor at a time
    and runs feed(connection) for it in a thread of its own."""

    def __init__(self, feed, port=None):
        self.feed = feed
        self.port = port
        self.listener = None
        self.conn = None
        self.thread = None
        self.listen()

    def listen(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((LOCAL, self.port or 0))
        self.port = self.listener.getsockname()[1]
        self.listener.listen(1)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            self.conn, _ = self.listener.accept()
            self.feed(self.conn)
        except OSError:     # closed by the test
            pass

    def close(self):
        """Closes the connection and the listener, as a server that goes away."""
        for s in (self.conn, self.listener):
            if s is not None:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
        self.conn = self.listener = None
        self.thread.join(10)


NAMESPACE_FLAG = "--in-own-mount-namespace"
PAGE = 4096


def own_mount_namespace():
    """Run as root, starts this test module again in a mount namespace of
    its own, private to it, which goes with the test, so that what it mounts
    no one else sees. Returns whether the module runs in one."""
    if os.geteuid() == 0 and NAMESPACE_FLAG not in sys.argv and shutil.which("unshare"):
        os.execvp("unshare", ["unshare", "--mount", "--propagation", "private",
                              sys.executable] + sys.argv + [NAMESPACE_FLAG])
    if NAMESPACE_FLAG in sys.argv:
        sys.argv.remove(NAMESPACE_FLAG)
        return True
    return False


def small_tmpfs(test, own_mounts, size="64k"):
    """A new folder holding a tmpfs of `size` of the test's own, unmounted at
    its end; skips the test without a mount namespace of its own."""
    if not own_mounts:
        test.skipTest("a tmpfs of the test's own needs root and a mount namespace")
    d = temp_dir(test, "orvela-disco-")
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % size, "tmpfs", d],
                   check=True)
    test.addCleanup(subprocess.run, ["umount", "-l", d])
    return d


def fill(path):
    """Writes a file at path until the file system holding it has no room left."""
    with open(path, "wb", buffering=0) as f:
        for size in (PAGE, 1):
            try:
                while True:
                    f.write(b"\0" * size)
            except OSError:
                pass

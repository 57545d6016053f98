# SPDX-License-Identifier: MIT
"""The hints on standard error that say why nothing shows, each on a stream
made to cause it, fed into the real program in Xvfb: a receiver at another
speed, one of another talker, one that sends no GGA, a silent port, one that
gpsd holds open, seen by a user who may or may not see gpsd's descriptors;
and none for a good receiver, nor for one whose GGA sentences carry no
checksum, nor for a talker that falls silent when every talker is read."""

import os
import pwd
import re
import shutil
import signal
import subprocess
import time
import unittest

import harness as h

CAPTURE = os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea")   # $GPGGA, 1 Hz, CR LF
WATCHED_S = 30.0
SEE = h.SEE
CONF = "~/.config/orvela/orvela.conf"   # the settings file, as a hint names it
GPSD_HOLDS = "gpsd holds it"            # a silent pty that a process named gpsd holds open
NOBODY = pwd.getpwnam("nobody")         # an unprivileged user, who sees no other user's descriptors


def capture_variant(folder, name, change):
    """CAPTURE with change(line) for each of its lines (None drops the line)."""
    with open(CAPTURE, "rb") as f:
        lines = [change(l) for l in f.read().splitlines(keepends=True)]
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"".join(l for l in lines if l is not None))
    return path


def held_by_gpsd(test, folder, user=None):
    """A silent pty of the test's own, held open by a process of the test's
    own that is named gpsd, as Debian's hotplug has gpsd hold a receiver;
    given to `user` (a pwd entry) to open, when given. Returns its path and
    the holder's pid."""
    pty = h.Pty()
    test.addCleanup(pty.close)
    if user:
        os.chown(pty.path, user.pw_uid, user.pw_gid)
    gpsd = os.path.join(folder, "gpsd")
    shutil.copy(shutil.which("sleep"), gpsd)
    with open(pty.path, "rb") as port:
        holder = subprocess.Popen([gpsd, "60"], stdin=port)
    test.addCleanup(holder.wait)
    test.addCleanup(holder.kill)
    with open("/proc/%d/comm" % holder.pid) as f:
        test.assertEqual(f.read(), "gpsd\n")
    return pty.path, holder.pid


def without_gga(line):
    return None if line.startswith(b"$GPGGA") else line


def gga_of_talker_gn_in_small_letters(line):
    """The GGA sentences of talker "gn", their checksum redone; the rest as it is."""
    if not line.startswith(b"$GPGGA"):
        return line
    return h.nmea("gn" + line[3:line.index(b"*")].decode())


def gga_without_checksum(line):
    """Only the GGA sentences, their "*hh" cut off."""
    return re.sub(rb"\*[0-9A-F]{2}\r\n$", b"\r\n", line) if line.startswith(b"$GPGGA") else None


class Hints(unittest.TestCase):
    def test_each_hint_once_on_the_stream_that_causes_it(self):
        tmp = h.temp_dir(self)
        # each hint's words; the remedies name the option and the line of orvela.conf
        speed = ["pero ninguna sentencia NMEA válida en 5 s",
                 "baudios; pruebe --velocidad auto, o la línea «velocidad = auto» en %s). "
                 % CONF]
        talker = ["Aviso: llegan sentencias $GNGGA de %s pero ninguna $GPGGA en 10 s",
                  "pruebe --emisor todos, o la línea «emisor = todos» en %s. " % CONF]
        no_data = ["Aviso: no llega ningún dato de %s desde hace 10 s. ¿Está encendido"]
        gpsd = ["Aviso: no llega ningún dato de %s desde hace 10 s: lo tiene abierto gpsd",
                "pruebe orvela gpsd:// "]
        no_gga = ["Aviso: llegan sentencias NMEA válidas de %s pero ninguna GGA en 10 s; el "
                  "receptor no envía GGA, y hay que activarla en el propio receptor."]
        no_gga_capture = capture_variant(tmp, "no-gga.nmea", without_gga)
        unchecked_capture = capture_variant(tmp, "unchecked-gga.nmea", gga_without_checksum)
        small_capture = capture_variant(tmp, "small-gn-gga.nmea", gga_of_talker_gn_in_small_letters)
        todos = {"ORVELA_EMISOR": "todos"}
        cases = [
            # name, simulator options (None: a silent pty), hint, after how many s,
            # the capture when not CAPTURE, the monitor's settings
            ("a receiver at 9600 baud", ["--baud", "9600"], speed, 5, None, {}),
            ("a receiver at 115200 baud", ["--baud", "115200"], speed, 5, None, {}),
            ("a GN talker", ["--talker", "GN"], talker, 10, None, {}),
            ("a silent port", None, no_data, 10, None, {}),
            ("a silent port that gpsd holds", GPSD_HOLDS, gpsd, 10, None, {}),
            ("a good GP receiver", [], None, None, None, {}),
            ("RMC, GSA and GSV, no GGA", [], no_gga, 10, no_gga_capture, {}),
            ("GGA without a checksum", [], None, None, unchecked_capture, {}),
            # 4 s of GN fixes, then silence: every talker is read, none is the cause
            ("a GN talker falling silent, every talker read",
             ["--talker", "GN", "--count", "16"], None, None, None, todos),
            # no talker: every talker would not read it either
            ("a talker of no two capitals", [], None, None, small_capture, {}),
        ]
        runs = []
        try:
            # all at once, each its own receiver and monitor, watched for 30 s
            for name, options, hint, after, capture, env in cases:
                sim = None
                if options is None:
                    m = h.Monitor(linked=True, env=env)
                    device = m.pty.path
                elif options == GPSD_HOLDS:
                    device, _ = held_by_gpsd(self, tmp)
                    m = h.Monitor(args=[device], env=env)
                else:
                    link = os.path.join(tmp, "gps-%d" % len(runs))
                    loop = [] if "--count" in options else ["--loop"]
                    sim, device = h.gpsim(capture or CAPTURE, *loop, *options, link=link)
                    m = h.Monitor(args=[device], env=env)
                runs.append((name, hint and [w.replace("%s", device) for w in hint], after,
                             sim, m))
            time.sleep(WATCHED_S)
            for name, hint, after, sim, m in runs:
                with self.subTest(name):
                    said = m.timed_errors()
                    if hint is None:
                        self.assertEqual(said, [])
                        continue
                    self.assertEqual(len(said), 1, said)
                    when, line = said[0]
                    for words in hint:
                        self.assertIn(words, line)
                    self.assertIn("README", line)
                    self.assertTrue(line.endswith(SEE), line)
                    self.assertGreaterEqual(when - m.started(), after)
                    self.assertLess(when - m.started(), after + 3)
                    # what shows stays as it was: no fix is read of these streams
                    self.assertEqual(m.output()[3:], ["MODO LINUX"])
                    m.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(m.wait(), 0)
        finally:
            for _, _, _, sim, m in runs:
                m.stop()
                if sim:
                    h.end_gpsim(sim)

    def test_a_user_who_cannot_see_gpsds_descriptors_is_told_gpsd_probably_holds_the_port(self):
        """Debian's gpsd runs as its own user: a desktop user may not read
        which files it holds, but may see that a gpsd runs."""
        if os.geteuid() != 0:
            self.skipTest("needs root: the process named gpsd must run as another user than "
                          "the monitor, which runs as nobody")
        tmp = h.temp_dir(self)
        os.chmod(tmp, 0o755)
        device, holder = held_by_gpsd(self, tmp, NOBODY)
        as_nobody = ["setpriv", "--reuid=%d" % NOBODY.pw_uid, "--regid=%d" % NOBODY.pw_gid,
                     "--clear-groups", "--"]
        # what the monitor meets: gpsd's name can be read, its descriptors cannot
        seen = subprocess.run(as_nobody + ["cat", "/proc/%d/comm" % holder],
                              capture_output=True, text=True)
        self.assertEqual(seen.stdout, "gpsd\n")
        hidden = subprocess.run(as_nobody + ["ls", "/proc/%d/fd" % holder],
                                capture_output=True, text=True)
        self.assertIn("Permission denied", hidden.stderr)
        # the monitor's folder, home and X cookie, its own
        folder = h.scratch_dir()
        self.addCleanup(shutil.rmtree, folder, True)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        env = {"HOME": home}
        if os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.path.join(home, ".Xauthority")
            shutil.copy(os.environ["XAUTHORITY"], env["XAUTHORITY"])
            os.chown(env["XAUTHORITY"], NOBODY.pw_uid, NOBODY.pw_gid)
        for path in (folder, home):
            os.chown(path, NOBODY.pw_uid, NOBODY.pw_gid)
        m = h.Monitor(args=as_nobody + [h.BIN, device], program="setpriv", cwd=folder, env=env)
        self.addCleanup(m.stop)
        self.assertEqual(os.stat("/proc/%d" % m.proc.pid).st_uid, NOBODY.pw_uid)
        m.wait_errors(lambda e: e.startswith("Aviso:"), 1, 15)
        h.settle()
        (when, line), = m.timed_errors()
        self.assertEqual(line,
                         "Aviso: no llega ningún dato de %s desde hace 10 s: probablemente lo "
                         "tiene abierto el gpsd que está en marcha y se lleva sus datos; pruebe "
                         "orvela gpsd:// para leerlo a través de gpsd. Si no, ¿está encendido el "
                         "receptor y es este su dispositivo? %s" % (device, SEE))
        self.assertGreaterEqual(when - m.started(), 10)
        self.assertLess(when - m.started(), 13)
        m.proc.send_signal(signal.SIGTERM)
        self.assertEqual(m.wait(), 0)

    def test_a_replayed_recording_is_told_that_what_comes_is_no_nmea_whatever_the_speed(self):
        """A file:// recording has no speed: none mends its bytes, the hunt
        does not run on it, and the hint says they are no NMEA."""
        recording = os.path.join(h.temp_dir(self), "basura.log")
        with open(recording, "wb") as f:   # paced as a 4800-baud wire: over 10 s of bytes
            f.write(b"#Serial: 4800 8N1\n" + b"\x01\x02 no receiver here \xfe\r\n" * 200)
        device = "file://" + recording
        for speed in [{}, {"ORVELA_VELOCIDAD": "auto"}, {"ORVELA_VELOCIDAD": "9600"}]:
            with self.subTest(speed=speed):
                m = h.Monitor(args=[device], env=speed)
                try:
                    m.wait_errors(lambda e: e.startswith("Aviso:"), 1, 10)
                    self.assertEqual(m.error_output(), [
                        "Aviso: llegan datos de %s pero ninguna sentencia NMEA válida en 5 s; "
                        "lo que llega no es NMEA. %s" % (device, SEE)])
                finally:
                    m.stop()

    def test_the_places_the_hints_name_are_there(self):
        """The section of each manual page, Spanish and English, and of the
        README, and the README installed where the hints say."""
        for page, section in (("orvela.es.1", "DIAGNÓSTICOS"), ("orvela.1", "DIAGNOSTICS")):
            self.assertIn("«%s»" % section, SEE)
            with open(os.path.join(h.ROOT, "dist", page), encoding="utf-8") as f:
                self.assertIn(".SH %s\n" % section, f.read())
        with open(os.path.join(h.ROOT, "README.md"), encoding="utf-8") as f:
            self.assertIn("\n## %s\n" % h.README_SECTION, f.read())
        with open(os.path.join(h.ROOT, "tests", "install", "expected-files.txt")) as f:
            self.assertIn("share/doc/orvela/README.md", f.read().split())


if __name__ == "__main__":
    unittest.main()

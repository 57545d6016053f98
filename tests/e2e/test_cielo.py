# SPDX-License-Identifier: MIT
"""The satellites page in the real program in Xvfb: Tab to it and back,
what the main page goes on doing meanwhile, the keys, the EXIT button and
the window's close on it, a real receiver's last state as the painters
draw it, and the hint for a receiver indoors."""

import math
import os
import subprocess
import unittest

import harness as h

F9P = os.path.join(h.DATA, "gpsd-ublox-zed-f9p.nmea")   # NMEA 4.11, four systems
# The value box of the time to the first fix, which counts real seconds
# in the monitor and none in the painter: left out of the comparisons.
PRIMER_FIJO_BOX = (120, 116, 160, 25)
SEE = h.SEE


def last_epochs(path, n, folder):
    """A capture of the last n epochs (a GGA and what follows it) of `path`."""
    with open(path, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    starts = [i for i, l in enumerate(lines) if l[3:6] == b"GGA"]
    out = os.path.join(folder, "last-%d.nmea" % n)
    with open(out, "wb") as f:
        f.write(b"".join(lines[starts[-n]:]))
    return out


class PageSwitch(unittest.TestCase):
    def setUp(self):
        self.tmp = h.temp_dir(self)
        self.m = h.Monitor()
        self.addCleanup(self.m.stop)

    def shot(self, name):
        return self.m.screenshot(os.path.join(self.tmp, name + ".png"))

    def ref(self, name, **kw):
        return h.paint_reference(os.path.join(self.tmp, name + ".bmp"), self.m.pty.path, **kw)

    def same_page(self, shot, ref):
        """Pixels in which the satellites page shot differs from the reference,
        the box of the time to the first fix left out."""
        return h.pixels_differing(h.masked(shot, PRIMER_FIJO_BOX, self.tmp),
                                  h.masked(ref, PRIMER_FIJO_BOX, self.tmp))

    def tab(self):
        # focused first, so that the release reaches the window too: a Tab
        # whose release SDL never saw would make the next press a repeat
        h.tap_key(self.m.window(), "Tab", 0.05)
        h.settle()

    def test_each_page_opens_its_font_only_once_it_shows(self):
        def fonts():
            return sum(1 for t in self.m.descriptors().values() if t.endswith("tarvo.ttf"))
        self.m.window()
        self.assertEqual(fonts(), 1, "the main page's font alone")
        self.tab()
        self.assertEqual(fonts(), 2, "and the satellites page's small one")
        self.tab()
        self.assertEqual(fonts(), 3, "and the sentences page's")
        self.tab()
        self.assertEqual(fonts(), 3, "the precision page's is the main page's")
        self.tab()
        self.assertEqual(fonts(), 3, "opened once")

    def test_tab_shows_the_page_and_back_the_main_page_with_the_fix_of_meanwhile(self):
        sky = self.ref("sky", steps=("-t", "tab"))
        self.tab()
        self.assertEqual(self.same_page(self.shot("sky"), sky), 0)
        # meanwhile the GGA handler, the log and standard output go on as on
        # the main page; only the main page's painting waits
        coords = h.gga_texts(h.COMPLETE)[1].decode()
        self.m.pty.send(h.COMPLETE + b"\r\n")
        self.m.wait_line(coords)
        h.settle()
        self.assertIn("12:35:19  " + coords, self.m.log())
        sky_gga = self.ref("sky-gga", steps=("-t", "tab", "-l", h.COMPLETE.decode()))
        self.assertGreater(h.pixels_differing(sky_gga, sky), 0)
        self.assertEqual(self.same_page(self.shot("sky-after-gga"), sky_gga), 0)
        # nor does the lamp put out by the silence paint over the page
        h.settle(5.5)
        self.assertEqual(self.same_page(self.shot("sky-after-silence"), sky_gga), 0)
        for _ in range(h.PAGES - 1):
            self.tab()
        # back, the main page shows that fix at once, and the lamp put out
        back = self.shot("back")
        self.assertEqual(h.pixels_differing(back, self.ref("main", lines=[h.COMPLETE],
                                                             lamp=0)), 0)
        # "m" repaints it whole: the captions come back
        self.m.key("m")
        h.settle()
        self.assertEqual(h.pixels_differing(self.shot("after-m"),
                                            self.ref("repainted", lines=[h.COMPLETE],
                                                     steps=("-g", "0", "-k", "f"))), 0)
        # the main page paints each GGA again
        self.m.pty.send(h.COMPLETE + b"\r\n")
        h.settle()
        self.assertEqual(h.pixels_differing(self.shot("main-fix"),
                                            self.ref("fix", lines=[h.COMPLETE])), 0)

    def test_f_and_m_repaint_the_page_showing(self):
        sky = self.ref("sky", steps=("-t", "tab"))
        self.tab()
        for key in ("m", "f", "f"):
            with self.subTest(key):
                self.m.key(key)
                h.settle()
                self.assertEqual(self.same_page(self.shot("sky-" + key), sky), 0)
                self.assertTrue(self.m.running())



class MainPageAfterARound(unittest.TestCase):
    # the settings the launcher starts the monitor with
    LAUNCHER = {"ORVELA_ESPERA": "eventos", "ORVELA_PRESENTA": "cambios",
                "ORVELA_VELOCIDAD": "38400", "ORVELA_EMISOR": "todos"}
    # a satellites field far wider than its box: its digits run onto the
    # background right of it, where the next, shorter field does not reach
    LONG = h.nmea("GPGGA,123522.00,4807.0380,N,01131.0000,E,1,888888888888888,0.9,545.4,M,,,,")[:-2]

    def test_a_field_past_its_box_and_a_fix_of_meanwhile_come_back(self):
        tmp = h.temp_dir(self)
        for name, env in (("plain", {}), ("launcher", self.LAUNCHER)):
            with self.subTest(name):
                m = h.Monitor(env=env)
                self.addCleanup(m.stop)
                for n, line in enumerate((self.LONG, h.COMPLETE)):
                    if n == 1:   # the fix comes while the satellites page shows
                        h.tap_key(m.window(), "Tab", 0.05)
                        h.settle()
                    m.pty.send(line + b"\r\n")
                    m.wait_line(h.gga_texts(line)[1].decode())
                    h.settle()
                for _ in range(h.PAGES - 1):
                    h.tap_key(m.window(), "Tab", 0.05)
                    h.settle()
                ref = h.paint_reference(os.path.join(tmp, name + ".bmp"), m.pty.path,
                                        lines=[self.LONG, h.COMPLETE], env=env)
                shot = m.screenshot(os.path.join(tmp, name + ".png"))
                self.assertEqual(h.pixels_differing(shot, ref), 0)
                m.stop()


class LastState(unittest.TestCase):
    def test_a_receivers_last_state_is_drawn_as_the_painters_draw_it(self):
        tmp = h.temp_dir(self)
        capture = last_epochs(F9P, 4, tmp)
        for setting in ("todos", "GP"):
            with self.subTest(setting):
                sim, path = h.gpsim(capture, "--start-delay", "2")
                self.addCleanup(h.end_gpsim, sim)
                m = h.Monitor(args=[path], env={"ORVELA_EMISOR": setting})
                self.addCleanup(m.stop)
                h.tap_key(m.window(), "Tab", 0.05)
                # 2 s, then an epoch a second; each satellite stays 10 s after its last
                h.settle(7)
                shot = m.screenshot(os.path.join(tmp, "shot-%s.png" % setting))
                ref = h.paint_reference(os.path.join(tmp, "ref-%s.bmp" % setting), path,
                                        capture=capture, env={"ORVELA_EMISOR": setting},
                                        steps=("-t", "tab"))
                start = h.paint_reference(os.path.join(tmp, "start-%s.bmp" % setting), path,
                                          steps=("-t", "tab"))
                self.assertEqual(h.pixels_differing(h.masked(shot, PRIMER_FIJO_BOX, tmp),
                                                    h.masked(ref, PRIMER_FIJO_BOX, tmp)), 0)
                # the capture changed the page: satellites, readouts
                self.assertGreater(h.pixels_differing(ref, start), 1000)
                m.stop()


# The colours of the systems on the page, and the talkers of one system.
SYSTEM_COLOURS = {"GPS": (0, 150, 0), "GLONASS": (200, 0, 0), "Galileo": (0, 80, 220),
                  "BeiDou": (220, 120, 0)}
SYSTEM_ORDER = ["GPS", "SBAS", "GLONASS", "Galileo", "BeiDou", "QZSS", "NavIC", "otros"]
TALKER_SYSTEMS = {"GP": "GPS", "GL": "GLONASS", "GA": "Galileo", "GB": "BeiDou"}
DISC, HOLE = 5, 2          # a satellite's disc and the hole of an unused one, pixels


def rgb_pixels(path):
    """The picture's pixels as rows of (r, g, b) tuples."""
    w, hh = (int(v) for v in subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                                             text=True, check=True).stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
    assert len(data) == 3 * w * hh
    return [[tuple(data[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(hh)]


def sky_of_last_epoch(path):
    """(system, number, elevation, azimuth) of each satellite in the last
    epoch's GSVs with an elevation and an azimuth, in the order the bars
    have them, each once (the first signal that gives both)."""
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    starts = [i for i, l in enumerate(lines) if l[3:6] == b"GGA"]
    seen = {}
    for line in lines[starts[-1]:]:
        if line[3:6] != b"GSV":
            continue
        fields = line[1:line.index(b"*")].decode().split(",")
        system = TALKER_SYSTEMS[fields[0][:2]]
        sats = fields[4:]
        for i in range(len(sats) // 4):
            number, el, az = sats[4 * i:4 * i + 3]
            if el and az and (system, int(number)) not in seen:
                seen[(system, int(number))] = (int(el), int(az))
    return sorted(((s, n, e, a) for (s, n), (e, a) in seen.items()),
                  key=lambda x: (SYSTEM_ORDER.index(x[0]), x[1]))


def disc(cx, cy, r):
    """The pixels the page fills for a disc of radius r about (cx, cy)."""
    out = set()
    for dy in range(-r, r + 1):
        dx = math.isqrt(r * r - dy * dy)
        out.update((x, cy + dy) for x in range(cx - dx, cx + dx + 1))
    return out


def sky_place(el, az):
    a = math.radians(az)
    return (CIELO_CX + round((90 - el) * math.sin(a)), CIELO_CY - round((90 - el) * math.cos(a)))


CIELO_CX, CIELO_CY = 125, 250   # the sky's centre; its horizon is 90 px out


class EverySatellite(unittest.TestCase):
    def test_every_satellite_with_elevation_and_azimuth_is_in_the_sky(self):
        """The F9P's last epochs: 41 satellites of four systems. The ring of
        each one's disc, as far as no disc drawn after it covers it, shows
        its system's colour."""
        tmp = h.temp_dir(self)
        capture = last_epochs(F9P, 4, tmp)
        sky = sky_of_last_epoch(capture)
        self.assertEqual(len(sky), 41)
        sim, path = h.gpsim(capture, "--start-delay", "2")
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[path], env={"ORVELA_EMISOR": "todos"})
        self.addCleanup(m.stop)
        h.tap_key(m.window(), "Tab", 0.05)
        h.settle(7)
        shot = rgb_pixels(m.screenshot(os.path.join(tmp, "sky.png")))
        places = [sky_place(el, az) for _, _, el, az in sky]
        missing = []
        for i, (system, number, _, _) in enumerate(sky):
            x, y = places[i]
            ring = disc(x, y, DISC) - disc(x, y, HOLE)
            for later in places[i + 1:]:
                ring -= disc(later[0], later[1], DISC)
            self.assertTrue(ring, (system, number))
            if any(shot[py][px] != SYSTEM_COLOURS[system] for px, py in ring):
                missing.append((system, number))
        self.assertEqual(missing, [])


class DeviceBox(unittest.TestCase):
    def test_a_long_device_stays_inside_its_box_on_every_other_page(self):
        """A receiver named by a long link, against one named /dev/pts/N:
        right of the device box both pages show the same."""
        tmp = h.temp_dir(self)
        folder = os.path.join(tmp, "receptor-del-tejado-de-la-casa-de-campo")
        os.mkdir(folder)
        box_end = 350   # right of the device box, below the rows above it
        for tabs in range(1, h.PAGES):
            with self.subTest(tabs=tabs):
                shots = []
                for name, link in (("short", None), ("long", os.path.join(folder, "gps-%d" % tabs))):
                    pty = h.Pty(link)   # /dev/pts/N, or the link's long path
                    self.addCleanup(pty.close)
                    m = h.Monitor(args=[pty.path])
                    self.addCleanup(m.stop)
                    for _ in range(tabs):
                        h.tap_key(m.window(), "Tab", 0.05)
                        h.settle()
                    shot = m.screenshot(os.path.join(tmp, "%s-%d.png" % (name, tabs)))
                    above = h.masked(shot, (0, 0, 640, 430), tmp)
                    shots.append(h.masked(above, (0, 430, box_end, 50), tmp))
                    m.stop()
                self.assertEqual(h.pixels_differing(*shots), 0)


class Indoors(unittest.TestCase):
    def test_weak_signals_for_60_s_give_the_hint_once_and_a_fix_none(self):
        """Receivers of our own making: GSV every second with SNRs below 20,
        one without a fix, one with a fix shown by the lamp."""
        tmp = h.temp_dir(self)
        runs = []
        for name, quality in (("indoors", 0), ("fix", 1)):
            capture = os.path.join(tmp, name + ".nmea")
            with open(capture, "wb") as f:
                for s in range(75):
                    t = "12%02d%02d.00" % (s // 60, s % 60)
                    if quality:
                        f.write(h.nmea("GPGGA,%s,4807.0380,N,01131.0000,E,1,04,2.9,545.4,M,46.9,M,,"
                                       % t))
                    else:
                        f.write(h.nmea("GPGGA,%s,,,,,0,00,99.99,,,,,," % t))
                    f.write(h.nmea("GPGSA,A,1,,,,,,,,,,,,,,,"))
                    f.write(h.nmea("GPGSV,2,1,05,05,40,090,19,10,12,300,12,13,20,100,,15,70,010,17"))
                    f.write(h.nmea("GPGSV,2,2,05,18,05,200,09"))
            sim, path = h.gpsim(capture)
            self.addCleanup(h.end_gpsim, sim)
            m = h.Monitor(args=[path])
            self.addCleanup(m.stop)
            runs.append((name, m, path))
        hint = ("Aviso: el receptor de %s no ve ningún satélite con buena señal en 60 s; "
                "¿está bajo techo? Acérquelo a una ventana o use una antena exterior. " + SEE)
        name, m, path = runs[0]
        m.wait_error(hint % path, timeout=75)
        self.assertGreaterEqual(m.error_times[m.errors.index(hint % path)] - m.started(), 59)
        h.settle(2)
        self.assertEqual(m.error_output().count(hint % path), 1)
        self.assertEqual([e for e in runs[1][1].error_output() if "techo" in e], [])


class EndsOnThePage(unittest.TestCase):
    def test_escape_exit_and_close_end_the_program_on_every_other_page(self):
        ends = [("Escape", lambda m: m.key("Escape", hold=0.3)),
                ("EXIT", lambda m: m.click(11, 431)),
                ("close", lambda m: m.close_window())]
        for tabs in range(1, h.PAGES):
            for name, end in ends:
                with self.subTest(name, tabs=tabs):
                    m = h.Monitor()
                    self.addCleanup(m.stop)
                    for _ in range(tabs):
                        h.tap_key(m.window(), "Tab", 0.05)
                        h.settle()
                    end(m)
                    self.assertEqual(m.wait(), 0)


if __name__ == "__main__":
    unittest.main()

# SPDX-License-Identifier: MIT
"""The speed and talker settings in the real program in Xvfb, fed by the
simulated receiver at another speed (its UART model) or with another talker:
with ORVELA_VELOCIDAD=auto the window ends as the same capture paints it at
38400 and the speed found is said once, a receiver that says nothing for a
while after the port opens is found as soon from its first byte, and a speed
found that gives bytes but no sentences any more is hunted again, as said
once; a fixed speed reads its receiver; the
default shows nothing of a 9600 receiver and its hint names the setting; with
ORVELA_EMISOR=todos a GN receiver fills the window and the log as a GP one."""

import importlib.machinery
import importlib.util
import os
import subprocess
import time
import unittest

import harness as h


def load_gpsim():
    """tools/gpsim as a module, for its talker rewriting."""
    loader = importlib.machinery.SourceFileLoader("gpsim", h.GPSIM)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("gpsim", loader))
    loader.exec_module(module)
    return module


GPSIM = load_gpsim()

FIXES = 7               # seconds of a 1 Hz receiver: enough for the hunt, a record or two
START_DELAY_S = 2.0     # the receiver starts sending this long after its pty exists
ROUND = [38400, 9600, 4800, 115200, 19200, 57600, 230400]   # the hunt's order
MARGIN_S = 2.0          # for a loaded machine, over the goal
# value boxes 0 and 6, the raw sentence: x, y, w, h
RAW_BOXES = [(15, 359, 525, 25), (110, 385, 430, 25)]


def coordinates(m):
    """(arrival time, line) of every coordinates line the monitor printed."""
    return m.timed_output()[4:]


def with_talker(folder, data, talker):
    """A capture file holding data with every sentence's talker rewritten, as gpsim sends it."""
    path = os.path.join(folder, talker.decode() + ".nmea")
    with open(path, "wb") as f:
        f.write(b"".join(GPSIM.with_talker(l, talker) for l in GPSIM.split_lines(data)))
    return path


def blank_raw_boxes(picture, out):
    """The picture with the two raw-sentence boxes painted over."""
    draw = []
    for x, y, w, hh in RAW_BOXES:
        draw += ["-draw", "rectangle %d,%d %d,%d" % (x, y, x + w - 1, y + hh - 1)]
    subprocess.run(["convert", picture, "-fill", "black"] + draw + [out], check=True)
    return out


def sim_slave(path):
    """A descriptor on the pty at path, to see the speed the monitor set on it
    (opened once, kept for the test's run)."""
    if path not in _slaves:
        _slaves[path] = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    return _slaves[path]


_slaves = {}


class Speed(unittest.TestCase):
    def play(self, capture_name, baud, env, *options):
        """Plays the first FIXES fixes of a capture from a receiver at `baud`
        into a monitor with the environment `env`, until the receiver is
        unplugged. Returns (data sent, capture file, device, monitor, when the
        first byte was due)."""
        tmp = h.temp_dir(self)
        with open(os.path.join(h.DATA, capture_name), "rb") as f:
            data = h.first_fixes(f.read(), FIXES)
        capture = os.path.join(tmp, capture_name)
        with open(capture, "wb") as f:
            f.write(data)
        sim, path = h.gpsim(capture, "--baud", str(baud), "--start-delay", str(START_DELAY_S),
                            "--unplug", *options, link=os.path.join(tmp, "gps"))
        due = time.monotonic() + START_DELAY_S
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[path], env=env)
        self.addCleanup(m.stop)
        sim.wait(FIXES + 30)
        m.wait_error("Receptor desconectado: " + path)
        return data, capture, path, m, due

    def expect_window(self, m, path, capture, env=None):
        """The window equals the painter's picture of the capture, the lamp out."""
        tmp = h.temp_dir(self)
        ref = h.paint_reference(os.path.join(tmp, "ref.bmp"), path, capture=capture, lamp=0,
                                env=env)
        shot = m.screenshot(os.path.join(tmp, "shot.png"))
        self.assertEqual(h.pixels_differing(shot, ref), 0)
        return shot, ref

    def expect_records(self, m, data):
        """The log and standard output hold fixes of the capture, the first one first."""
        expected = h.expected_records(data)
        records = [tuple(r.encode("latin-1").split(b"  ", 1)) for r in m.log().splitlines()[3:]]
        self.assertGreaterEqual(len(records), 1)
        self.assertTrue(set(records) <= set(expected), records)
        self.assertEqual([l.encode("latin-1") for _, l in coordinates(m)], [c for _, c in records])
        return records

    def end(self, m):
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)

    def test_auto_finds_each_receiver(self):
        # the launcher's loop: it wakes as bytes arrive and reads all that waits at once
        launcher = {"ORVELA_ESPERA": "eventos", "ORVELA_PRESENTA": "cambios"}
        cases = [  # capture, the receiver's speed, its talker, more settings
            ("gpsd-mtk-mt3339.nmea", 38400, None, {}),
            ("gpsd-mtk-mt3339.nmea", 9600, None, {}),
            ("gpsd-garmin48.nmea", 4800, None, {}),          # a BU-353
            ("gpsd-telit-he910.nmea", 115200, None, {}),
            ("gpsd-mtk-mt3339.nmea", 9600, b"GN", {}),       # a u-blox, with every talker
            ("gpsd-mtk-mt3339.nmea", 9600, b"GN", launcher),
            ("gpsd-telit-he910.nmea", 115200, None, launcher),
        ]
        for capture_name, baud, talker, more in cases:
            with self.subTest(capture=capture_name, baud=baud, talker=talker, more=more):
                env = dict({"ORVELA_VELOCIDAD": "auto"}, **more)
                options = []
                if talker:
                    env["ORVELA_EMISOR"] = "todos"
                    options = ["--talker", talker.decode()]
                data, capture, path, m, due = self.play(capture_name, baud, env, *options)
                said = [e for e in m.error_output() if e.startswith("Receptor a ")]
                self.assertEqual(said, ["Receptor a %d baudios: %s" % (baud, path)])
                self.expect_records(m, data)
                # the first fix: 1 s, 1 s per speed tried before, and a margin
                first = coordinates(m)[0][0] - max(due, m.started())
                self.assertLess(first, 1 + ROUND.index(baud) + MARGIN_S)
                if talker:
                    capture = with_talker(h.temp_dir(self), data, talker)
                self.expect_window(m, path, capture, env)
                self.end(m)

    def test_a_receiver_silent_after_the_port_opens_is_found_from_its_first_byte(self):
        # just plugged in, or starting cold: nothing for a while, then its epochs
        for baud, silence in ((38400, 3.0), (9600, 5.0)):
            with self.subTest(baud=baud, silence=silence):
                sim, path = h.gpsim(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "--loop",
                                    "--baud", str(baud), "--adapter",
                                    "--start-delay", str(silence))
                due = time.monotonic() + silence
                self.addCleanup(h.end_gpsim, sim)
                m = h.Monitor(args=[path], env={"ORVELA_VELOCIDAD": "auto"})
                self.addCleanup(m.stop)
                goal = 1 + ROUND.index(baud) + MARGIN_S
                end = due + goal + 5
                while not coordinates(m) and time.monotonic() < end:
                    time.sleep(0.05)
                self.assertTrue(coordinates(m), "no fix")
                first = coordinates(m)[0][0] - max(due, m.started())
                self.assertLess(first, goal)
                said = [e for e in m.error_output() if e.startswith("Receptor a ")]
                self.assertEqual(said, ["Receptor a %d baudios: %s" % (baud, path)])
                self.end(m)

    def test_a_speed_found_that_gives_no_sentences_any_more_is_hunted_again(self):
        # a few fixes at 9600, then what a 9600 port reads of a 4800 receiver,
        # as after a replug at another speed where one sentence checked by chance
        tmp = h.temp_dir(self)
        with open(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "rb") as f:
            data = f.read()
        garbage = GPSIM.uart_receive(GPSIM.frame_bits(data * 2), 4800, 9600)[0]
        self.assertNotIn(b"$GP", garbage)
        # in lines of 64 bytes, that gpsim sends one after the other as it goes
        garbage = b"".join(garbage[i:i + 63] + b"\n" for i in range(0, len(garbage), 63))
        capture = os.path.join(tmp, "replug.nmea")
        with open(capture, "wb") as f:
            f.write(h.first_fixes(data, 3) + garbage)
        sim, path = h.gpsim(capture, "--baud", "9600", "--adapter")
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[path], env={"ORVELA_VELOCIDAD": "auto"})
        self.addCleanup(m.stop)
        said = "Sin sentencias válidas a 9600 baudios en 7 s; se busca de nuevo la velocidad: "
        m.wait_error("Receptor a 9600 baudios: " + path, 15)
        m.wait_errors(lambda e: e.startswith(said), 1, 30)
        found, again = [[t for t, e in m.timed_errors() if e.startswith(x)]
                        for x in ("Receptor a 9600", said)]
        self.assertGreater(again[0] - found[0], 7)
        self.assertIn(len(coordinates(m)), (1, 2, 3))
        speeds = set()
        end = time.monotonic() + 3
        while time.monotonic() < end:
            speeds.add(GPSIM.SPEEDS.get(GPSIM.termios.tcgetattr(sim_slave(path))[4]))
            time.sleep(0.05)
        self.assertNotIn(9600, speeds, "still at the speed found")
        time.sleep(8)
        self.assertEqual([e for e in m.error_output() if e.startswith(said)], [said + path])
        self.end(m)

    def test_a_speed_outside_the_round_is_said_once_and_the_hunt_goes_on(self):
        # a receiver set to 1200 baud, behind a USB serial adapter: two full
        # rounds, one hint naming the speeds, and the speed still changes
        sim, path = h.gpsim(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "--loop",
                            "--baud", "1200", "--adapter")
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[path], env={"ORVELA_VELOCIDAD": "auto"})
        self.addCleanup(m.stop)
        hint = ("Aviso: llegan datos de %s pero ninguna de las velocidades probadas (38400, "
                "9600, 4800, 115200, 19200, 57600 y 230400 baudios) da sentencias NMEA "
                "válidas" % path)
        m.wait_errors(lambda e: e.startswith(hint), 1, 2 * 7 * 3 + 10)
        said = m.timed_errors()
        first = [t for t, e in said if e.startswith(hint)][0]
        # at least two rounds of changes at the pace of the bytes, not of turns
        self.assertGreater(first - m.started(), 2 * 7 * 0.25)
        speeds = set()
        end = time.monotonic() + 6
        while time.monotonic() < end:
            speeds.add(GPSIM.SPEEDS.get(GPSIM.termios.tcgetattr(sim_slave(path))[4]))
            time.sleep(0.05)
        self.assertGreater(len(speeds), 1, "the hunt stopped")
        hints = [e for e in m.error_output() if e.startswith("Aviso:")]
        self.assertEqual(len(hints), 1, hints)
        self.assertIn("man orvela", hints[0])
        self.assertFalse([e for e in m.error_output() if e.startswith("Receptor a ")])
        self.assertEqual(coordinates(m), [])
        self.end(m)

    def test_a_fixed_speed_reads_its_receiver(self):
        for capture_name, baud in (("gpsd-mtk-mt3339.nmea", 9600), ("gpsd-garmin48.nmea", 4800)):
            with self.subTest(capture=capture_name, baud=baud):
                env = {"ORVELA_VELOCIDAD": str(baud)}
                data, capture, path, m, _ = self.play(capture_name, baud, env)
                self.assertEqual(len(self.expect_records(m, data)), 2)
                self.assertEqual(m.error_output(), ["Receptor desconectado: " + path])
                self.expect_window(m, path, capture, env)
                self.end(m)

    def test_the_default_shows_nothing_of_a_9600_receiver_and_names_the_setting(self):
        data, capture, path, m, _ = self.play("gpsd-mtk-mt3339.nmea", 9600, {})
        self.assertEqual(coordinates(m), [])
        hints = [e for e in m.error_output() if e.startswith("Aviso:")]
        self.assertEqual(len(hints), 1, hints)
        self.assertIn("(el monitor lee a 38400 baudios; pruebe --velocidad auto, o la línea "
                      "«velocidad = auto» en ~/.config/orvela/orvela.conf)", hints[0])
        tmp = h.temp_dir(self)
        ref = h.paint_reference(os.path.join(tmp, "ref.bmp"), path, lamp=0)
        self.assertEqual(h.pixels_differing(m.screenshot(os.path.join(tmp, "shot.png")), ref), 0)
        self.end(m)

    def test_every_talker_fills_the_window_and_the_log_as_gp(self):
        env = {"ORVELA_EMISOR": "todos"}
        data, capture, path, m, _ = self.play("gpsd-mtk-mt3339.nmea", 38400, env, "--talker", "GN")
        # the GN sentences give the GP capture's records, every one printed
        self.assertEqual(len(self.expect_records(m, data)), 2)
        self.assertEqual(m.error_output(), ["Receptor desconectado: " + path])
        # the window: what the painter makes of the GN sentences with every
        # talker, which is the GP capture's window but for the raw sentence
        tmp = h.temp_dir(self)
        shot, _ = self.expect_window(m, path, with_talker(tmp, data, b"GN"), env)
        gp = h.paint_reference(os.path.join(tmp, "gp.bmp"), path, capture=capture, lamp=0, env=env)
        self.assertGreater(h.pixels_differing(shot, gp), 0)
        self.assertEqual(h.pixels_differing(blank_raw_boxes(shot, os.path.join(tmp, "a.png")),
                                            blank_raw_boxes(gp, os.path.join(tmp, "b.png"))), 0)
        self.end(m)


if __name__ == "__main__":
    unittest.main()

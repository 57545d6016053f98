# SPDX-License-Identifier: MIT
"""Recording the receiver's stream (ORVELA_GRABA) and replaying a recording
(the DEVICE file://RUTA[?ritmo=N][&bucle]) in the real program: a session of
the simulated receiver recorded and replayed, the pace of a replay and its
ritmo, a replay in a loop, a recording on a disk that fills up, gpsd reading
a recording through gpsfake, a receiver whose speed is hunted for recorded
from the speed found, and the DEVICEs and recordings refused at start-up."""

import datetime
import json
import os
import signal
import subprocess
import threading
import time
import unittest

import harness as h
from test_replay import is_subsequence

VERSION = os.environ.get("ORVELA_VERSION", "")
CAPTURE = "gpsd-mtk-mt3339.nmea"
FIXES = 14                 # about 14 s of a 1 Hz receiver: three logged fixes
OWN_MOUNTS = False         # this module runs in a mount namespace of its own
GPSFAKE_S = 60             # longest a gpsfake pass over a short recording takes


def split_recording(data):
    """The header lines of a recording (its first "#" lines) and the bytes after them."""
    header = []
    while data.startswith(b"#"):
        line, data = data.split(b"\n", 1)
        header.append(line.decode())
    return header, data


def header(kind_line, device):
    """The header a recording of `device` starts with today."""
    today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    return ["# Grabado por orvela " + VERSION, "#Date: " + today] + \
        ([kind_line] if kind_line else []) + ["# Dispositivo: " + device]


def printed_after_start(m):
    """The lines printed after "MODO LINUX": the coordinates of each logged fix."""
    out = m.output()
    return out[out.index("MODO LINUX") + 1:]


def log_records(m):
    """The records of the run's log: (time text, coordinates text)."""
    return [tuple(r.encode("latin-1").split(b"  ", 1)) for r in m.log().splitlines()[3:]]


def fix_lines(n, first=0):
    return b"".join(h.fix(i) for i in range(first, first + n))


class RecordAndReplay(unittest.TestCase):
    def run_to_the_end(self, device, timeout, **options):
        """Runs the monitor on a source that ends; returns (the monitor, the
        seconds from its start-up to the end of the source) once it said so."""
        m = h.Monitor(args=[device], **options)
        self.addCleanup(m.stop)
        m.wait_error("Receptor desconectado: " + device, timeout)
        gone = [t for t, e in m.timed_errors() if e == "Receptor desconectado: " + device][0]
        return m, gone - m.started()

    def test_a_session_of_the_receiver_recorded_and_replayed_shows_what_the_live_run_showed(self):
        tmp = h.temp_dir(self)
        recording = os.path.join(tmp, "sesion.nmea")
        data, sim, path = h.replay_start(tmp, CAPTURE, FIXES)
        capture = os.path.join(tmp, CAPTURE)
        live = h.Monitor(args=[path], env={"ORVELA_GRABA": recording})
        self.addCleanup(live.stop)
        try:
            sim.wait(60)
            live.wait_error("Receptor desconectado: " + path)
        finally:
            h.end_gpsim(sim)
        live_shot = live.screenshot(os.path.join(tmp, "live.png"))
        live.key("Escape", hold=0.3)
        self.assertEqual(live.wait(), 0)
        # every byte the receiver sent, after the header of a serial port
        with open(recording, "rb") as f:
            lines, payload = split_recording(f.read())
        self.assertEqual(lines, header("#Serial: 38400 8N1", path))
        self.assertEqual(payload, data)

        device = "file://" + recording
        replay, _ = self.run_to_the_end(device, 40)
        shot = replay.screenshot(os.path.join(tmp, "replay.png"))
        replay.key("Escape", hold=0.3)
        self.assertEqual(replay.wait(), 0)
        # the window: the last fix with the lamp out, as the painter makes it
        # of the same bytes, each run showing its own DEVICE
        for name, picture, env in ((path, live_shot, {"ORVELA_GRABA": recording}), (device, shot, None)):
            ref = h.paint_reference(os.path.join(tmp, "ref.bmp"), name, capture=capture, lamp=0,
                                    env=env)
            self.assertEqual(h.pixels_differing(picture, ref), 0, name)
        # the log and standard output: the first fix, then one every 5 s of
        # the receiver's 1 Hz; which fix a mark catches depends on where the
        # 5 s clock falls in the receiver's second, in this run and that one
        expected = h.expected_records(data)
        live_records, records = log_records(live), log_records(replay)
        self.assertEqual(records[0], live_records[0])
        self.assertLessEqual(abs(len(records) - len(live_records)), 1)
        for run, logged in ((live, live_records), (replay, records)):
            self.assertTrue(is_subsequence(logged, expected), logged)
            steps = [expected.index(b) - expected.index(a) for a, b in zip(logged, logged[1:])]
            self.assertTrue(all(4 <= s <= 6 for s in steps), steps)
            self.assertEqual([l.encode("latin-1") for l in printed_after_start(run)],
                             [c for _, c in logged])

    def test_prefix_times_pace_the_replay_and_ritmo_10_ends_ten_times_sooner(self):
        tmp = h.temp_dir(self)
        # gpspipe -t lines two seconds apart, whose GGA times are one second apart
        timed = os.path.join(tmp, "gpspipe.log")
        with open(timed, "wb") as f:
            for n in range(6):
                f.write(b"2024-03-05 12:00:%02d: " % (2 * n) + h.fix(n))
        plain = os.path.join(tmp, "plain.nmea")
        with open(plain, "wb") as f:
            f.write(fix_lines(11))
        # a gpsd log of a 300 baud wire: each fix takes longer on it than its epoch
        wire = os.path.join(tmp, "300.log")
        with open(wire, "wb") as f:
            f.write(b"#Serial: 300 8N1\n" + fix_lines(3))
        on_the_wire = 2 * len(h.fix(0)) * 10 / 300
        # the first line comes one epoch after the start, the last ten
        # seconds after it (or when the wire lets it), and then the recording
        # has ended
        for path, span in ((timed, 11), (plain, 11), (wire, 1 + on_the_wire)):
            with self.subTest(path):
                _, slow = self.run_to_the_end("file://" + path, 30)
                _, fast = self.run_to_the_end("file://%s?ritmo=10" % path, 10)
                self.assertLess(abs(slow - span), 0.6, slow)
                self.assertLess(abs(fast - slow / 10), 0.4, (fast, slow))

    def test_bucle_plays_the_recording_again_and_again(self):
        tmp = h.temp_dir(self)
        path = os.path.join(tmp, "tres.nmea")
        with open(path, "wb") as f:
            f.write(b"# three fixes\n" + fix_lines(3))
        device = "file://%s?bucle&ritmo=10" % path
        m = h.Monitor(args=[device])
        self.addCleanup(m.stop)
        # the file lasts 0.3 s; the mark at 5 s still finds fixes coming
        deadline = time.monotonic() + 12
        while len(printed_after_start(m)) < 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        printed = printed_after_start(m)
        self.assertEqual(len(printed), 2, printed)
        coords = [c for _, c in h.expected_records(fix_lines(3))]
        self.assertTrue(all(p.encode() in coords for p in printed), printed)
        self.assertNotIn("Receptor desconectado: " + device, m.error_output())
        self.assertTrue(m.running())
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)


class Feeder:
    """Sends the fixes h.fix(0), h.fix(1), ... on the monitor's pty, five a second."""

    def __init__(self, monitor):
        self.sent = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(monitor,), daemon=True)
        self._thread.start()

    def _run(self, monitor):
        while not self._stop.is_set():
            line = h.fix(len(self.sent))
            monitor.pty.send(line)
            self.sent.append(line)
            self._stop.wait(0.2)

    def stop(self):
        self._stop.set()
        self._thread.join(5)


class FullDisk(unittest.TestCase):
    def test_a_full_disk_cuts_the_recording_back_to_whole_lines_and_recording_resumes(self):
        d = h.small_tmpfs(self, OWN_MOUNTS)
        recording = os.path.join(d, "sesion.nmea")
        m = h.Monitor(env={"ORVELA_GRABA": recording})
        self.addCleanup(m.stop)
        feeder = Feeder(m)
        self.addCleanup(feeder.stop)
        time.sleep(1)
        h.fill(os.path.join(d, "relleno"))
        full = "No se puede escribir en %s: No space left on device" % recording
        m.wait_error(full, 30)   # once the last page the file has is full
        time.sleep(1)
        os.unlink(os.path.join(d, "relleno"))
        back = "Se vuelve a escribir en %s; bytes perdidos: " % recording
        m.wait_errors(lambda e: e.startswith(back), 1, 10)
        time.sleep(1)
        feeder.stop()
        h.settle()
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)

        with open(recording, "rb") as f:
            lines, payload = split_recording(f.read())
        self.assertEqual(lines, header("#Serial: 38400 8N1", m.pty.path))
        # whole lines only, none cut or glued: fixes sent while there was
        # room, and every fix after the disk had room again
        kept = payload.splitlines(keepends=True)
        self.assertTrue(is_subsequence(kept, feeder.sent), kept)
        lost = [line for line in feeder.sent if line not in kept]
        self.assertTrue(lost, "no fix was lost")
        self.assertEqual(kept[-3:], feeder.sent[-3:])
        # each failure said once, each return with the bytes it lost
        said = [e for e in m.error_output() if recording in e]
        self.assertEqual(said[::2], [full] * ((len(said) + 1) // 2))
        self.assertTrue(all(e.startswith(back) for e in said[1::2]), said)
        self.assertEqual(len(said) % 2, 0, said)
        self.assertEqual(sum(int(e[len(back):]) for e in said[1::2]), sum(map(len, lost)))


class Gpsfake(unittest.TestCase):
    def test_gpsd_reads_a_recording_through_gpsfake(self):
        tmp = h.temp_dir(self)
        recording = os.path.join(tmp, "sesion.nmea")
        with open(os.path.join(h.DATA, CAPTURE), "rb") as f:
            data = h.first_fixes(f.read(), 8)
        m = h.Monitor(env={"ORVELA_GRABA": recording})
        self.addCleanup(m.stop)
        m.pty.send(data)
        first = h.expected_records(data)[0][1].decode("latin-1")
        m.wait_line(first)
        h.settle()
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        with open(recording, "rb") as f:
            recorded = f.read()
        self.assertEqual(split_recording(recorded)[1], data)
        # gpsd 3.22's gpsfake refuses every "#Serial:" line, its own logs'
        # too ("bad serial-parameter spec"): it is given the rest, as the
        # manual page's recipe makes it
        fed = os.path.join(tmp, "sin-serial.nmea")
        with open(fed, "wb") as f:
            subprocess.run(["grep", "-av", "^#Serial:", recording], stdout=f, check=True)
        with open(fed, "rb") as f:
            self.assertEqual(split_recording(f.read())[1], data)
        # gpsd on a port of the test's own, its reports printed by gpsfake
        # (-p); each line written 10 ms after the one before
        port = h.free_port()
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=h.NO_BUS, WRITE_PAD="0.01")
        fake = subprocess.Popen(["gpsfake", "-1", "-p", "-P", str(port), fed], cwd=tmp, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = fake.communicate(timeout=GPSFAKE_S)
        finally:
            if fake.poll() is None:
                os.killpg(fake.pid, signal.SIGKILL)
                fake.wait()
        self.assertEqual(fake.returncode, 0, err)
        positions = [(round(r["lat"], 7), round(r["lon"], 7))
                     for r in map(json.loads, filter(lambda l: l.startswith(b"{"), out.splitlines()))
                     if r.get("class") == "TPV" and "lat" in r]
        fixes = set()
        for line in h.framed_lines(data):
            fields = line.split(b",")
            if line.startswith(b"$GPGGA") and fields[2]:
                fixes.add((round(float(h.gga_degrees(fields[2], fields[3], 2)), 7),
                           round(float(h.gga_degrees(fields[4], fields[5], 3)), 7)))
        self.assertGreaterEqual(len(positions), 8)
        self.assertEqual(set(positions), fixes)


class Hunted(unittest.TestCase):
    """With the speed hunted for, the recording holds what the receiver said
    at the speed found, under one header naming it."""

    def test_a_receiver_at_9600_is_recorded_from_its_first_sentence_at_9600(self):
        tmp = h.temp_dir(self)
        recording = os.path.join(tmp, "sesion.nmea")
        with open(os.path.join(h.DATA, CAPTURE), "rb") as f:
            data = h.first_fixes(f.read(), 6)
        capture = os.path.join(tmp, CAPTURE)
        with open(capture, "wb") as f:
            f.write(data)
        # the receiver's UART model garbles its bytes at every other speed
        sim, path = h.gpsim(capture, "--baud", "9600", "--start-delay", "1", "--unplug",
                            link=os.path.join(tmp, "gps"))
        self.addCleanup(h.end_gpsim, sim)
        m = h.Monitor(args=[path], env={"ORVELA_VELOCIDAD": "auto", "ORVELA_GRABA": recording})
        self.addCleanup(m.stop)
        sim.wait(60)
        m.wait_error("Receptor desconectado: " + path)
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        self.assertIn("Receptor a 9600 baudios: " + path, m.error_output())
        with open(recording, "rb") as f:
            lines, payload = split_recording(f.read())
        self.assertEqual(lines, header("#Serial: 9600 8N1", path))
        # what the receiver sent from the sentence that found the speed on:
        # no header of another speed, no byte of what 38400 made of it
        self.assertTrue(payload.startswith(b"$"), payload[:80])
        self.assertTrue(data.endswith(payload), payload[:80])
        self.assertGreater(len(payload), len(data) / 2)

    def test_a_silent_port_writes_nothing_until_a_sentence_finds_the_speed(self):
        tmp = h.temp_dir(self)
        recording = os.path.join(tmp, "sesion.nmea")
        m = h.Monitor(env={"ORVELA_VELOCIDAD": "auto", "ORVELA_GRABA": recording})
        self.addCleanup(m.stop)
        time.sleep(8)   # over three of the hunt's changes of speed on silence
        self.assertEqual(os.path.getsize(recording), 0)
        fixes = fix_lines(3)
        m.pty.send(fixes)
        m.wait_errors(lambda e: e.startswith("Receptor a "), 1, 10)
        found = [e for e in m.error_output() if e.startswith("Receptor a ")][0].split()[2]
        h.settle()
        m.key("Escape", hold=0.3)
        self.assertEqual(m.wait(), 0)
        with open(recording, "rb") as f:
            lines, payload = split_recording(f.read())
        self.assertEqual(lines, header("#Serial: %s 8N1" % found, m.pty.path))
        self.assertEqual(payload, fixes)


class Refused(unittest.TestCase):
    def run_start(self, device, env=None):
        """Runs the monitor on `device`; returns (status, standard output
        after the start lines, standard error lines)."""
        d = h.scratch_dir()
        self.addCleanup(subprocess.run, ["rm", "-rf", d])
        r = subprocess.run([h.BIN, device], cwd=d, env=dict(os.environ, **(env or {})),
                           capture_output=True, timeout=30)
        out = r.stdout.decode().splitlines()
        self.assertEqual(out[1:3], [device, "Monitorizar GPS " + device])
        return r.returncode, out[3:], r.stderr.decode().splitlines()

    def test_malformed_file_devices_and_unreadable_files_end_before_the_window(self):
        tmp = h.temp_dir(self)
        good = os.path.join(tmp, "s.nmea")
        open(good, "wb").close()
        cases = [
            # DEVICE, standard output, standard error
            ("file://", [], ["Dispositivo file://: falta la ruta del fichero"]),
            ("file://%s?ritmo=1000" % good, [],
             ["Dispositivo file://%s?ritmo=1000: ritmo no válido (un número de 0.1 a 100)" % good]),
            ("file://%s?ritmo=0" % good, [],
             ["Dispositivo file://%s?ritmo=0: ritmo no válido (un número de 0.1 a 100)" % good]),
            ("file://%s?rapido" % good, [],
             ["Dispositivo file://%s?rapido: opción desconocida (valen ritmo=N y bucle)" % good]),
            ("file://%s/no-hay.nmea" % tmp, ["Error puerto de comunicaciones"],
             ["No se puede abrir file://%s/no-hay.nmea: No such file or directory" % tmp]),
            ("file://" + tmp, ["Error puerto de comunicaciones"],
             ["No se puede abrir file://%s: Is a directory" % tmp]),
        ]
        for device, out, err in cases:
            with self.subTest(device):
                self.assertEqual(self.run_start(device), (255, out, err))

    def test_the_log_the_file_replayed_and_another_monitors_files_are_no_recording(self):
        tmp = h.temp_dir(self)
        source = os.path.join(tmp, "s.nmea")
        with open(source, "wb") as f:
            f.write(fix_lines(2))
        # another monitor, logging in its folder and recording
        theirs = os.path.join(tmp, "suya.nmea")
        other = h.Monitor(env={"ORVELA_GRABA": theirs})
        self.addCleanup(other.stop)
        cases = [
            # recording, DEVICE, why
            ("gpsreg.txt", "file://" + source, "es el registro de posiciones"),
            (source, "file://" + source, "es el fichero que se lee"),
            (source, "file://localhost" + source, "es el fichero que se lee"),
            (source, source, "es el fichero que se lee"),
            (theirs, "file://" + source, "lo graba o lo anota ya otro monitor"),
            (os.path.join(other.dir, "gpsreg.txt"), "file://" + source,
             "lo graba o lo anota ya otro monitor"),
        ]
        for recording, device, why in cases:
            with self.subTest(recording=recording, device=device):
                self.assertEqual(self.run_start(device, {"ORVELA_GRABA": recording}),
                                 (255, [], ["No se puede grabar en %s: %s" % (recording, why)]))
        with open(source, "rb") as f:
            self.assertEqual(f.read(), fix_lines(2))
        self.assertEqual(os.path.getsize(theirs), 0)
        self.assertTrue(other.running())

    def test_a_recording_that_cannot_be_opened_ends_before_the_window(self):
        tmp = h.temp_dir(self)
        fifo = os.path.join(tmp, "fifo")
        os.mkfifo(fifo)
        source = os.path.join(tmp, "s.nmea")
        open(source, "wb").close()
        for recording, why in ((fifo, "no es un fichero regular"), (tmp, "Is a directory"),
                               (tmp + "/no/hay", "No such file or directory")):
            with self.subTest(recording):
                self.assertEqual(self.run_start("file://" + source, {"ORVELA_GRABA": recording}),
                                 (255, [], ["No se puede grabar en %s: %s" % (recording, why)]))


if __name__ == "__main__":
    # the full disk is mounted in a mount namespace of the test's own
    OWN_MOUNTS = h.own_mount_namespace()
    unittest.main()

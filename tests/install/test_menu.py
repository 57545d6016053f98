# SPDX-License-Identifier: MIT
"""The monitor started from the desktop's menu, as a desktop starts it: the
tree installed with cmake --install into a scratch prefix, its desktop entry
found through XDG_DATA_DIRS and started with gtk-launch, the program's
standard output and standard error in files (no terminal), a private session
bus with the notification service of tests/e2e/servicio_avisos.py recording
every Notify call. gtk-launch ends at once and leaves the monitor behind; the
test process is a child subreaper, so the monitor becomes its child and its
exit status can still be read."""

import ctypes
import grp
import os
import pwd
import stat
import subprocess
import time
import unittest

import instalado as i
import test_notify as n

h = i.h
BUILD = os.environ.get("ORVELA_BUILD_DIR", "")
PR_SET_CHILD_SUBREAPER = 36
CONFIG = "~/.config/orvela/orvela.conf"    # the settings the launcher reads first
OLD_CONFIG = "~/.config/orvela/dispositivo"   # the old one-line device file it reads after
ADVICE = ("Indique su dispositivo en %s con la línea «dispositivo = …» o como argumento: "
          "orvela DISPOSITIVO." % CONFIG)
OLD_ADVICE = ("El dispositivo se leyó de la primera línea de %s: corríjala, o indique su "
              "dispositivo en %s con la línea «dispositivo = …», que manda sobre ella, o como "
              "argumento: orvela DISPOSITIVO." % (OLD_CONFIG, CONFIG))
LIST = "Dispositivos serie presentes:"
GONE, BACK = "Receptor desconectado: ", "Receptor conectado: "


def left_behind(names=("orvela",)):
    """Pids of the test's children with one of the names, lowest first: the
    monitor that gtk-launch left behind and, once that has ended, the
    notifier it started (orvela-notificador, cut by the kernel)."""
    found = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % name) as f:
                line = f.read()
        except (OSError, ValueError):
            continue
        comm = line[line.index("(") + 1:line.rindex(")")]
        ppid = int(line[line.rindex(")") + 2:].split()[1])
        if comm in names and ppid == os.getpid():
            found.append(int(name))
    return sorted(found)


def reap(pid, timeout):
    """The exit status of child `pid`, waited for up to `timeout` seconds; None if it runs on."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    return None


def windows():
    """The windows captioned as the monitor's, now."""
    return subprocess.run(["xdotool", "search", "--name", "^%s$" % h.TITLE],
                          capture_output=True, text=True).stdout.split()


class Menu(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        destdir = i.build_tree_root(cls, "orvela-menu-")
        os.chmod(destdir, 0o755)     # the throwaway user runs it too
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=destdir), stdout=subprocess.DEVNULL)
        cls.prefix = os.path.join(destdir, "usr")
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")

    def setUp(self):
        self.home = h.temp_dir(self, "orvela-home-")
        self.dev = h.temp_dir(self, "orvela-dev-")      # stands for /dev (ORVELA_DEV)
        self.user = None                                # (name, uid, gid) of the throwaway user
        self.addCleanup(self.reap_the_rest)

    def reap_the_rest(self):
        """Ends and reaps whatever gtk-launch left behind and still runs."""
        for pid in left_behind(("orvela", "orvela-notifica")):
            if reap(pid, 3) is None:
                os.kill(pid, 9)
                reap(pid, 3)

    def set_device(self, device, config=CONFIG, settings=""):
        """Writes the device setting, as the notification tells the user to:
        orvela.conf's line (after `settings`), or the old file's first."""
        path = os.path.expanduser(config).replace(os.path.expanduser("~"), self.home, 1)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write((settings + "dispositivo = %s\n" if config == CONFIG else "%s\n") % device)
        if self.user:
            for p in (path, os.path.dirname(path), os.path.dirname(os.path.dirname(path))):
                os.chown(p, self.user[1], self.user[2])

    def launch(self, bus):
        """Starts the desktop entry with gtk-launch; returns the monitor's
        pid and the files its standard output and standard error go to."""
        folder = h.temp_dir(self, "orvela-menu-out-")
        out, err = os.path.join(folder, "stdout"), os.path.join(folder, "stderr")
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME="", XDG_CONFIG_HOME="",
                   XDG_DATA_DIRS=os.path.join(self.prefix, "share"),
                   PATH=os.path.join(self.prefix, "bin") + ":" + os.environ["PATH"],
                   ORVELA_DEV=self.dev, DBUS_SESSION_BUS_ADDRESS=bus.address,
                   NO_AT_BRIDGE="1")   # gtk-launch's own warnings about the accessibility bus
        extra = {}
        if self.user:
            env.update(USER=self.user[0], LOGNAME=self.user[0], XAUTHORITY=self.xauthority)
            extra = dict(user=self.user[1], group=self.user[2],
                         extra_groups=os.getgrouplist(self.user[0], self.user[2]))
        with open(out, "w") as o, open(err, "w") as e:
            subprocess.run(["gtk-launch", "orvela"], env=env, stdout=o, stderr=e,
                           stdin=subprocess.DEVNULL, cwd=self.home, timeout=20, check=True,
                           **extra)
        end = time.monotonic() + 5
        while not left_behind() and time.monotonic() < end:
            time.sleep(0.05)
        pids = left_behind()
        self.assertTrue(pids, "gtk-launch started no monitor")
        return pids[0], out, err

    def lines(self, path):
        with open(path) as f:
            return f.read().splitlines()

    def log(self):
        with open(os.path.join(self.home, ".local", "share", "orvela", "gpsreg.txt"), "rb") as f:
            return f.read().decode("latin-1")

    def present_receiver(self):
        """The simulated receiver repeating one fix, under dev/ttyUSB1."""
        link = os.path.join(self.dev, "ttyUSB1")
        p, device = h.gpsim(i.one_fix_capture(self), "--loop", "--rate", "2", link=link)
        self.addCleanup(h.end_gpsim, p)
        return device

    def no_window_and_the_status(self, pid, status):
        """No window comes up while the monitor ends, with `status`."""
        end = time.monotonic() + 1
        while time.monotonic() < end:
            self.assertEqual(windows(), [])
            time.sleep(0.1)
        self.assertEqual(reap(pid, 5), status)

    def window_shows_the_fix_then_escape(self, pid):
        """The window opens, the fix reaches standard output and the log; Escape ends with 0."""
        w = subprocess.run(["xdotool", "search", "--sync", "--name", "^%s$" % h.TITLE],
                           capture_output=True, text=True, timeout=10).stdout.split()
        self.assertEqual(len(w), 1, w)
        record = i.RECORD.split("  ")[1]
        end = time.monotonic() + 10
        while record not in self.log() and time.monotonic() < end:
            time.sleep(0.1)
        h.press_key(w[0], "Escape", hold=0.3)
        self.assertEqual(reap(pid, 10), 0)
        self.assertIn("\n\n" + i.RECORD + "\n", self.log())
        self.assertEqual(windows(), [])

    def notice(self, bus):
        """The one notification a failed start sends; its body's lines."""
        calls = bus.wait_calls(1)
        time.sleep(0.3)
        self.assertEqual(len(bus.calls()), 1, bus.calls())
        self.assertEqual((calls[0]["summary"], calls[0]["icon"]), (n.SUMMARY, n.ICON))
        return calls[0]["text"].splitlines()

    def advice(self, device, reason, *why, where=ADVICE):
        """The body of the notification of a device that cannot be opened,
        up to the list of the devices present, which `dev` holds."""
        return (["No se puede abrir el receptor %s: %s." % (device, reason)] + list(why) +
                [where, LIST] +
                ["  %s -> %s" % (d, os.readlink(d)) for d in
                 sorted(os.path.join(self.dev, f) for f in os.listdir(self.dev))])

    def test_no_receiver_then_the_advice_followed(self):
        bus = n.Bus(self)
        missing = os.path.join(self.dev, "ttyUSB0")
        self.set_device(missing)
        # the old file names another device; orvela.conf's wins, and only it is named
        self.set_device(os.path.join(self.dev, "ttyUSB7"), OLD_CONFIG)
        device = self.present_receiver()
        pid, out, err = self.launch(bus)
        self.no_window_and_the_status(pid, 255)
        body = self.notice(bus)
        self.assertEqual(body, self.advice(missing, "no existe ese dispositivo"))
        self.assertEqual(body[-1].split(), [device, "->", os.readlink(device)])
        self.assertEqual(self.lines(out)[-1], "Error puerto de comunicaciones")
        self.assertEqual(self.lines(err), ["No se puede abrir %s: No such file or directory" % missing])
        # the user does what it says, and starts it again from the menu
        self.set_device(body[-1].split()[0])
        pid, out, _ = self.launch(bus)
        self.window_shows_the_fix_then_escape(pid)
        self.assertEqual(self.lines(out)[1:3], [device, "Monitorizar GPS " + device])

    def test_a_device_of_the_old_file_names_that_file(self):
        bus = n.Bus(self)
        missing = os.path.join(self.dev, "ttyUSB0")
        self.set_device(missing, OLD_CONFIG)
        self.present_receiver()
        pid, _, _ = self.launch(bus)
        self.no_window_and_the_status(pid, 255)
        self.assertEqual(self.notice(bus), self.advice(missing, "no existe ese dispositivo",
                                                       where=OLD_ADVICE))

    def test_unplugged_and_back_three_times_is_one_bubble(self):
        bus = n.Bus(self)
        link = os.path.join(self.dev, "gps")
        sim, device = h.gpsim(os.path.join(h.DATA, "gpsd-mtk-mt3339.nmea"), "--loop",
                              "--rate", "5", "--unplug-after", "2.5", "--replug-after", "1",
                              "--cycles", "3", link=link)
        self.addCleanup(h.end_gpsim, sim)
        # the speed set, not hunted for: only the receiver's going and coming is told
        self.set_device(device, settings="velocidad = 38400\n")
        pid, out, err = self.launch(bus)
        expected = [GONE + device, BACK + device] * 3
        end = time.monotonic() + 30
        while self.lines(err) != expected and time.monotonic() < end:
            time.sleep(0.2)
        self.assertEqual(self.lines(err), expected)
        calls = bus.wait_calls(6)
        time.sleep(0.3)
        self.assertEqual([c["text"] for c in bus.calls()], expected)
        first = calls[0]["id"]
        self.assertEqual([c["replaces"] for c in calls], [0] + [first] * 5)
        w = windows()
        self.assertEqual(len(w), 1, w)
        h.press_key(w[0], "Escape", hold=0.3)
        self.assertEqual(reap(pid, 10), 0)
        self.assertIn("MODO LINUX", self.lines(out))
        self.assertTrue(self.log().startswith("\nFECHA "), self.log())

    def make_user(self):
        """A throwaway user, not in any group of the devices, and a group of
        the test's own; both removed at the end."""
        tag = "orvela%d" % os.getpid()
        subprocess.run(["groupadd", tag + "g"], check=True)
        self.addCleanup(subprocess.run, ["groupdel", tag + "g"], check=True)
        subprocess.run(["useradd", "--no-create-home", "--no-user-group", "--home-dir",
                        self.home, "--shell", "/usr/sbin/nologin", tag + "u"], check=True)
        self.addCleanup(subprocess.run, ["userdel", tag + "u"], check=True)
        entry = pwd.getpwnam(tag + "u")
        self.user = (entry.pw_name, entry.pw_uid, entry.pw_gid)
        for d in (self.home, self.dev):
            os.chown(d, entry.pw_uid, entry.pw_gid)
        # the user's own copy of the X server's cookie
        self.xauthority = os.path.join(self.home, ".Xauthority")
        with open(os.environ["XAUTHORITY"], "rb") as f, open(self.xauthority, "wb") as t:
            t.write(f.read())
        os.chown(self.xauthority, entry.pw_uid, entry.pw_gid)
        return tag + "g"

    def test_a_device_the_user_may_not_read(self):
        if os.geteuid() != 0:
            self.skipTest("making a throwaway user and giving a device to a group needs root")
        group = self.make_user()
        bus = n.Bus(self, user=self.user[1:])
        device = self.present_receiver()
        port = os.path.realpath(device)
        os.chown(port, 0, grp.getgrnam(group).gr_gid)
        os.chmod(port, 0o660)
        self.assertEqual(stat.S_IMODE(os.stat(port).st_mode), 0o660)
        self.set_device(device)
        pid, out, _ = self.launch(bus)
        self.no_window_and_the_status(pid, 255)
        join = "sudo adduser %s %s" % (self.user[0], group)
        self.assertEqual(self.notice(bus), self.advice(
            device, "permiso denegado",
            "Pertenece al grupo %s: entre en él con «%s» y vuelva a iniciar la sesión."
            % (group, join)))
        self.assertEqual(self.lines(out)[-1], "Error puerto de comunicaciones")
        # the user does what it says: joins the group, logs in again (a new
        # start reads the groups anew) and starts it from the menu
        subprocess.run(join.split()[1:], check=True, stdout=subprocess.DEVNULL)
        pid, _, _ = self.launch(bus)
        self.window_shows_the_fix_then_escape(pid)


if __name__ == "__main__":
    unittest.main()

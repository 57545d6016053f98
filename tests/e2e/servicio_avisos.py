# SPDX-License-Identifier: MIT
"""A notification service of the test's own on a private session bus: it
implements org.freedesktop.Notifications and writes every Notify call, one
JSON object a line, to the file named: the body as received and, as "text",
what a service that reads the body as markup (dunst's default) shows of it. Run under dbus-run-session, it first
prints the bus's address on standard output.
    servicio.py RECORD            answers every call
    servicio.py RECORD --mute     owns the name and never answers Notify
    servicio.py RECORD --no-name  is on the bus but owns no name"""

import json
import os
import sys
import xml.etree.ElementTree as ET

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def shown(body):
    """The text a service that reads `body` as markup shows: tags dropped,
    entities read; None when the markup is broken."""
    try:
        return "".join(ET.fromstring("<markup>%s</markup>" % body).itertext())
    except ET.ParseError:
        return None


class Servicio(dbus.service.Object):
    def __init__(self, bus, record, mute):
        super().__init__(bus, PATH)
        self.record = record
        self.mute = mute
        self.last = 0
        self.held = []

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, expire,
               reply, error):
        if self.mute:
            self.held.append(reply)     # never answered
            return
        if replaces:
            nid = int(replaces)
        else:
            self.last += 1
            nid = self.last
        with open(self.record, "a") as f:
            f.write(json.dumps({"app": str(app), "replaces": int(replaces), "icon": str(icon),
                                "summary": str(summary), "body": str(body),
                                "text": shown(str(body)), "id": nid}) + "\n")
        reply(dbus.UInt32(nid))

    @dbus.service.method(NAME, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, out_signature="ssss")
    def GetServerInformation(self):
        return ("servicio", "orvela-tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="u")
    def CloseNotification(self, nid):
        pass


def main():
    record = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    if "--no-name" not in sys.argv:
        name = dbus.service.BusName(NAME, bus)
        Servicio(bus, record, "--mute" in sys.argv)
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A desktop notification service of the tests' own on the session bus
(org.freedesktop.Notifications, as a desktop's shows notifications): each
Notify call becomes one line "app|summary|body" in the file named by the
first argument. The real notify-send talks to it as to any desktop's."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.count = 0

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test-notifications", "tests", "1", "1.2")

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.count += 1
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(f"{app}|{summary}|{body}\n")
        return self.count

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = Notifications(bus, sys.argv[1])
    # Ready: the name is ours.
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

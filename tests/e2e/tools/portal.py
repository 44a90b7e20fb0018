#!/usr/bin/python3
"""A stand-in for the desktop's settings portal on a private session bus:
org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop, under
the name org.freedesktop.portal.Desktop, with the appearance keys given.

    portal.py [--color-scheme N] [--contrast N] [--silent]

Prints "ready" once it owns the name. Each line on standard input,
"KEY VALUE", changes a key of org.freedesktop.appearance and announces it
with SettingChanged, then prints "changed". --silent owns the name and
never answers a call, as a portal that hangs. Debian's python3-dbus and
python3-gi belong to its own interpreter, /usr/bin/python3; the bus is
DBUS_SESSION_BUS_ADDRESS."""

import argparse
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"


class Settings(dbus.service.Object):
    def __init__(self, bus, values, silent):
        super().__init__(bus, PATH)
        self.values = values
        self.silent = silent
        self.unanswered = []  # kept, so that no reply is ever sent

    @dbus.service.method(SETTINGS, in_signature="as", out_signature="a{sa{sv}}",
                         async_callbacks=("reply", "error"))
    def ReadAll(self, namespaces, reply, error):
        if self.silent:
            self.unanswered.append(reply)
            return
        wanted = not namespaces or any(n == APPEARANCE or (n.endswith("*") and APPEARANCE.startswith(n[:-1]))
                                       for n in namespaces)
        reply(dbus.Dictionary({APPEARANCE: self.appearance()} if wanted else {}, signature="sa{sv}"))

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v", async_callbacks=("reply", "error"))
    def Read(self, namespace, key, reply, error):
        if self.silent:
            self.unanswered.append(reply)
            return
        if namespace != APPEARANCE or key not in self.values:
            error(dbus.DBusException("Requested setting not found",
                                     name="org.freedesktop.portal.Error.NotFound"))
            return
        # As the portal does: the value inside a second variant.
        reply(dbus.types.Variant(dbus.UInt32(self.values[key]), variant_level=1))

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    def appearance(self):
        return dbus.Dictionary({k: dbus.UInt32(v) for k, v in self.values.items()}, signature="sv")

    def change(self, key, value):
        self.values[key] = value
        self.SettingChanged(APPEARANCE, key, dbus.UInt32(value, variant_level=1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--color-scheme", type=int)
    parser.add_argument("--contrast", type=int)
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    values = {k: v for k, v in (("color-scheme", args.color_scheme), ("contrast", args.contrast)) if v is not None}
    settings = Settings(bus, values, args.silent)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841 (kept while it runs)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:  # the test has gone
            loop.quit()
            return False
        key, value = line.split()
        settings.change(key, int(value))
        print("changed", flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()


if __name__ == "__main__":
    main()

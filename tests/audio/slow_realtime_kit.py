#!/usr/bin/python3
# A RealtimeKit service on a private bus that is slow to answer: each call is answered when the file
# named by the second argument appears, or after 400 ms at the latest (within the client's bound of
# 500 ms). It grants everything and changes nothing. Usage: slow_realtime_kit.py BUS_ADDRESS RELEASE_FILE
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

KIT = "org.freedesktop.RealtimeKit1"
PATH = "/org/freedesktop/RealtimeKit1"
address, release = sys.argv[1], sys.argv[2]


def later(answer):
    waited = [0]

    def look():
        waited[0] += 10
        if os.path.exists(release) or waited[0] >= 400:
            answer()
            return False
        return True

    GLib.timeout_add(10, look)


class Kit(dbus.service.Object):
    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v",
                         async_callbacks=("ok", "err"))
    def Get(self, interface, name, ok, err):
        value = dbus.Int32(20) if name == "MaxRealtimePriority" else dbus.Int64(200000)
        print("asked", name, flush=True)
        later(lambda: ok(value))

    @dbus.service.method(KIT, in_signature="tu", out_signature="", async_callbacks=("ok", "err"))
    def MakeThreadRealtime(self, thread, priority, ok, err):
        print("asked MakeThreadRealtime", thread, priority, flush=True)
        later(ok)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(address)
name = dbus.service.BusName(KIT, bus)
kit = Kit(bus, PATH)
print("ready", flush=True)
GLib.MainLoop().run()

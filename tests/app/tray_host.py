#!/usr/bin/python3
"""A tray's host, as a panel's system tray registers one: owns
org.kde.StatusNotifierHost-PID and registers it with the watcher; prints
each item the watcher registers. Runs until killed."""
import os
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name = f"org.kde.StatusNotifierHost-{os.getpid()}"
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", (name, 0)), None, 0, -1, None)
def registered(connection, sender, path, interface, signal, parameters):
    print("item", parameters.unpack()[0], flush=True)
bus.signal_subscribe("org.kde.StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                     "/StatusNotifierWatcher", None, 0, registered)
bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
              "RegisterStatusNotifierHost", GLib.Variant("(s)", (name,)), None, 0, 10000, None)
print("host", name, flush=True)
GLib.MainLoop().run()

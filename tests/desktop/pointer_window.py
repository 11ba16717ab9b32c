#!/usr/bin/python3
# A fullscreen GTK 3 Wayland window that prints every pointer event it gets
# as one JSON line, in surface coordinates (the monitor's own, since it
# covers the monitor). First line: {"ev": "ready", "width": W, "height": H}
# once the compositor made it as large as the monitor.
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def say(**fields):
    print(json.dumps(fields), flush=True)


def main():
    window = Gtk.Window(title="pointer readback")
    window.set_decorated(False)
    window.add_events(
        Gdk.EventMask.POINTER_MOTION_MASK
        | Gdk.EventMask.BUTTON_PRESS_MASK
        | Gdk.EventMask.BUTTON_RELEASE_MASK
        | Gdk.EventMask.SCROLL_MASK
        | Gdk.EventMask.SMOOTH_SCROLL_MASK
        | Gdk.EventMask.ENTER_NOTIFY_MASK
        | Gdk.EventMask.LEAVE_NOTIFY_MASK
    )
    ready = {"said": False}

    def configured(_widget, event):
        display = window.get_display()
        monitor = display.get_monitor_at_window(window.get_window())
        geometry = monitor.get_geometry()
        if not ready["said"] and event.width == geometry.width and event.height == geometry.height:
            ready["said"] = True
            say(ev="ready", width=event.width, height=event.height)
        return False

    def motion(_widget, event):
        say(ev="motion", x=event.x, y=event.y)
        return True

    def crossing(_widget, event):
        say(ev="enter" if event.type == Gdk.EventType.ENTER_NOTIFY else "leave", x=event.x, y=event.y)
        return True

    def button(_widget, event):
        kind = "press" if event.type == Gdk.EventType.BUTTON_PRESS else "release"
        if event.type in (Gdk.EventType.BUTTON_PRESS, Gdk.EventType.BUTTON_RELEASE):
            say(ev=kind, button=event.button, x=event.x, y=event.y)
        return True

    def scroll(_widget, event):
        if event.direction == Gdk.ScrollDirection.SMOOTH:
            _, dx, dy = event.get_scroll_deltas()
            say(ev="scroll", dx=dx, dy=dy, x=event.x, y=event.y)
        else:
            say(ev="scroll", direction=event.direction.value_nick, x=event.x, y=event.y)
        return True

    window.connect("configure-event", configured)
    window.connect("motion-notify-event", motion)
    window.connect("enter-notify-event", crossing)
    window.connect("leave-notify-event", crossing)
    window.connect("button-press-event", button)
    window.connect("button-release-event", button)
    window.connect("scroll-event", scroll)
    window.connect("destroy", Gtk.main_quit)
    window.fullscreen()
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())

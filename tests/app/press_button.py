#!/usr/bin/python3
"""Presses the button named NAME in the program PID over AT-SPI, as a screen
reader or switch user does where no pointer or keyboard is: press_button.py
PID NAME [find]. Exits 0 once pressed (with "find": once found, unpressed),
1 when no such button appeared in time."""
import sys
import time

import pyatspi

pid, wanted = int(sys.argv[1]), sys.argv[2]
only_find = sys.argv[3:] == ["find"]


def find(accessible):
    if accessible.getRole() == pyatspi.ROLE_PUSH_BUTTON and accessible.name == wanted:
        return accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        found = find(child) if child is not None else None
        if found is not None:
            return found
    return None


end = time.monotonic() + 20
while time.monotonic() < end:
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.get_process_id() == pid:
            button = find(app)
            if button is not None and only_find:
                sys.exit(0)
            if button is not None:
                action = button.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                press = next((i for i, name in enumerate(names) if name.lower() in ("press", "click")), None)
                if press is None:
                    sys.exit(f"the button offers no press, only {names}")
                sys.exit(0 if action.doAction(press) else f"pressing {wanted} was refused")
    time.sleep(0.05)
sys.exit(1)

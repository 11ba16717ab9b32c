#!/usr/bin/python3
# Answers a desktop's consent dialog through AT-SPI, as a user with a screen
# reader would: finds the application's window with the wanted button, sets
# the check boxes, selects the monitors, and presses the button. GNOME 43
# and 48, Plasma 5 and 6 word and build their dialogs differently: a monitor
# list with the first row chosen or toggle buttons with none chosen; an
# "Allow Remote Interaction" row that holds the real check box.
#
#   consent_dialog.py ANSWER APPLICATION TIMEOUT [--all-monitors]
#   ANSWER: share-with-pointer (tick every box, then Share), share (leave
#   the boxes as they are, then Share), cancel.
# Prints one line: "answered ANSWER" or "no dialog: WHY"; exit status 0 when
# answered.
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and name in (app.name or ""):
            return app
    return None


def press(node):
    actions = node.queryAction()
    for index in range(actions.nActions):
        if actions.getName(index) in ("click", "press", "Press", "activate", "toggle"):
            return actions.doAction(index)
    return actions.doAction(0) if actions.nActions else False


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def chosen(node):
    # GTK 4 gives a toggle button's state as "pressed".
    state = node.getState()
    return state.contains(pyatspi.STATE_CHECKED) or state.contains(pyatspi.STATE_PRESSED)


def sensitive(node):
    state = node.getState()
    return state.contains(pyatspi.STATE_SENSITIVE) or state.contains(pyatspi.STATE_ENABLED)


def actionable(node):
    try:
        return node.queryAction().nActions > 0
    except NotImplementedError:
        return False


# at-spi 2.46 names a button's role "push button", 2.56 "button".
BUTTON_ROLES = ("push button", "button")


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def button_named(app, word):
    for node in walk(app):
        if node.getRoleName() in BUTTON_ROLES and word.lower() in (node.name or "").lower():
            return node
    return None


def main():
    answer, app_name, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
    all_monitors = "--all-monitors" in sys.argv[4:]
    word = "Cancel" if answer == "cancel" else "Share"
    deadline = time.monotonic() + timeout
    app = button = None
    while time.monotonic() < deadline:
        app = application(app_name)
        button = button_named(app, word) if app is not None else None
        if button is not None:
            break
        time.sleep(0.1)
    if button is None:
        print(f"no dialog: no {app_name} window with a {word} button within {timeout:g} s", flush=True)
        return 1

    if all_monitors:
        for node in walk(app):
            if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX):
                try:
                    node.querySelection().selectAll()
                except NotImplementedError:
                    pass
    if answer != "cancel":
        # GNOME 48 lists the monitors as toggle buttons and chooses none.
        monitors = [node for node in walk(app) if node.getRole() == pyatspi.ROLE_TOGGLE_BUTTON]
        if monitors and not any(chosen(node) for node in monitors):
            for node in monitors if all_monitors else monitors[:1]:
                press(node)
                if not wait_for(lambda n=node: chosen(n), 5):
                    states = [pyatspi.stateToString(state) for state in node.getState().getStates()]
                    print(f"no dialog: the monitor {node.name!r} was not chosen ({' '.join(states)})", flush=True)
                    return 1
    if answer == "share-with-pointer":
        # GNOME 48 shows its "Allow Remote Interaction" box twice: a row
        # without an action, and the real box inside it.
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_CHECK_BOX and actionable(node) and not checked(node):
                press(node)
                # The state read right after the action can be stale.
                if not wait_for(lambda n=node: checked(n), 5):
                    print(f"no dialog: the box {node.name!r} did not become ticked", flush=True)
                    return 1
    # Share stays insensitive until a monitor is chosen.
    if not wait_for(lambda: sensitive(button), 5):
        print(f"no dialog: {button.name!r} stayed insensitive", flush=True)
        return 1
    press(button)
    print(f"answered {answer}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

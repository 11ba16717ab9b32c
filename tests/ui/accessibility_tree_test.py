#!/usr/bin/python3
"""The screen reader's view of the real windows: each setup page, the
settings sheet, the reset dialog and the status panel, shown one at a time
by ui_accessibility_scenes and read over AT-SPI, as Orca reads them.
Run by accessibility-tree.sh inside a private session bus under Xvfb."""
import subprocess
import sys
import time

import pyatspi

SCENES = sys.argv[1]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


# Role names as Debian 12's AT-SPI gives them, for the roles whose name changed.
ROLE_NAMES = {pyatspi.ROLE_PUSH_BUTTON: "push button"}


class Node:
    def __init__(self, accessible):
        # AT-SPI 2.52 (Debian 13) names a push button just "button".
        self.role = ROLE_NAMES.get(accessible.getRole(), accessible.getRoleName())
        self.name = accessible.name or ""
        self.description = accessible.description or ""
        states = accessible.getState()
        # What Orca reads as "grayed": neither enabled nor sensitive.
        self.enabled = states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)
        self.focused = states.contains(pyatspi.STATE_FOCUSED)
        self.focusable = states.contains(pyatspi.STATE_FOCUSABLE)
        self.editable = states.contains(pyatspi.STATE_EDITABLE)
        self.showing = states.contains(pyatspi.STATE_SHOWING)
        self.value = None
        try:
            value = accessible.queryValue()
            self.value = (value.minimumValue, value.maximumValue, value.currentValue)
        except NotImplementedError:
            pass

    def __repr__(self):
        flags = ("" if self.enabled else " disabled") + (" editable" if self.editable else "") + \
            (" focused" if self.focused else "")
        value = f" value={self.value}" if self.value else ""
        return f"{self.role} '{self.name}'{flags}{value}"


def walk(accessible, into):
    into.append(Node(accessible))
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            walk(child, into)
    return into


def application(timeout=20):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.get_process_id() == scenes.pid:
                return app
        time.sleep(0.05)
    raise SystemExit("the scenes program never appeared on the accessibility bus")


def tree_until(ready, timeout=10):
    """The whole tree once `ready` holds for it (the views are still settling)."""
    end = time.monotonic() + timeout
    nodes = []
    while time.monotonic() < end:
        nodes = walk(application(), [])
        if ready(nodes):
            return nodes
        time.sleep(0.05)
    return nodes


def named(nodes, name, role=None):
    return [n for n in nodes if n.name == name and (role is None or n.role == role)]


def containing(nodes, text):
    return [n for n in nodes if text in n.name]


def expect_text(nodes, scene, text):
    check(containing(nodes, text), f"{scene}: no text containing '{text}' is exposed")


def expect_absent(nodes, scene, name):
    check(not named(nodes, name), f"{scene}: '{name}' of a hidden page is in the tree")


def expect_button(nodes, scene, name, enabled):
    found = named(nodes, name, "push button")
    check(found, f"{scene}: no push button '{name}'")
    for n in found:
        check(n.enabled == enabled, f"{scene}: '{name}' reports {'enabled' if n.enabled else 'disabled'}")


def expect_dialog(nodes, scene, name):
    check([n for n in nodes if n.role in ("dialog", "alert") and n.name == name],
          f"{scene}: no dialog named '{name}': {[n for n in nodes if n.role in ('dialog', 'alert')]}")


scenes = subprocess.Popen([SCENES], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def show(scene, ready_text):
    scenes.stdin.write(scene + "\n")
    scenes.stdin.flush()
    answer = scenes.stdout.readline().strip()
    if answer != "shown " + scene:
        raise SystemExit(f"scenes program answered '{answer}' for {scene}")
    nodes = tree_until(lambda ns: containing(ns, ready_text))
    if not containing(nodes, ready_text):
        failures.append(f"{scene}: '{ready_text}' never appeared; tree: {nodes}")
    return nodes


try:
    nodes = show("welcome", "Your wrist. Your cursor.")
    check(named(nodes, "Your wrist. Your cursor.", "heading"),
          f"welcome: the page title is not a heading: {containing(nodes, 'Your wrist.')}")
    expect_text(nodes, "welcome", "First allow Bluetooth and input")
    expect_text(nodes, "welcome", "Connect your Apple Watch")
    expect_button(nodes, "welcome", "Start setup", True)
    for hidden in ("Grant access", "Show pairing code", "Emergency Stop", "Pair another watch", "Reset pairing"):
        expect_absent(nodes, "welcome", hidden)

    # Enter on "Start setup": the next page's heading takes the focus, so
    # that Orca reads it.
    nodes = show("start", "Allow your watch to connect")
    nodes = tree_until(lambda ns: [n for n in named(ns, "Allow your watch to connect", "heading") if n.focused])
    check([n for n in named(nodes, "Allow your watch to connect", "heading") if n.focused],
          f"start: the new page's heading does not have the focus: {named(nodes, 'Allow your watch to connect')}")
    expect_absent(nodes, "start", "Start setup")

    nodes = show("permissions", "Allow your watch to connect")
    expect_button(nodes, "permissions", "Continue", False)
    expect_button(nodes, "permissions", "Grant access", True)
    expect_button(nodes, "permissions", "Check Bluetooth", True)
    expect_text(nodes, "permissions", "This page updates automatically.")
    check([n for n in nodes if n.name.startswith("Step 3") and not n.enabled], "permissions: step 3 does not report disabled")
    expect_absent(nodes, "permissions", "Start setup")

    nodes = show("pairing", "Enter this code on Apple Watch")
    check([n for n in nodes if n.name.startswith("Pairing code ")], "pairing: the code is not exposed")
    expect_text(nodes, "pairing", "You only need this code for initial pairing.")
    expect_text(nodes, "pairing", "Prevent locking when removed")
    expect_text(nodes, "pairing", "Settings → Passcode → Wrist Detection → Off.")
    expect_text(nodes, "pairing", "Wrist Detection is a system-wide setting.")
    expect_button(nodes, "pairing", "Reset pairing", True)
    expect_absent(nodes, "pairing", "Watch connected")

    nodes = show("try", "Try it from your watch")
    check([n for n in nodes if n.name.endswith(" commands") or n.name.endswith(" command")], "try: the command count is not exposed")
    expect_text(nodes, "try", "You can pause on your watch at any time.")
    expect_button(nodes, "try", "Emergency Stop", True)

    nodes = show("ready", "Your computer is ready")
    expect_button(nodes, "ready", "Emergency Stop", False)
    expect_button(nodes, "ready", "Done", True)
    expect_absent(nodes, "ready", "Continue")

    nodes = show("settings", "Pointer settings")
    expect_dialog(nodes, "settings", "Settings")
    sliders = named(nodes, "Sensitivity", "slider")
    check(sliders and sliders[0].value is not None and abs(sliders[0].value[0] - 0.25) < 1e-6
          and abs(sliders[0].value[1] - 3.0) < 1e-6 and abs(sliders[0].value[2] - 1.4) < 1e-6,
          f"settings: the sensitivity slider's range is not 0.25 … 3.0 at 1.4: {sliders}")
    vertical = named(nodes, "Vertical sensitivity", "slider")
    check(vertical and vertical[0].value is not None and abs(vertical[0].value[0] - 0.5) < 1e-6
          and abs(vertical[0].value[1] - 2.0) < 1e-6, f"settings: the vertical slider's range is not 0.5 … 2.0: {vertical}")
    report = named(nodes, "Diagnostics report")
    check(report, "settings: the diagnostics report is not exposed")
    check(all(not n.editable for n in report), f"settings: the read-only report is editable: {report}")
    check([n for n in nodes if n.role in ("check box", "toggle button", "switch") and n.name == "Reverse horizontal"],
          "settings: 'Reverse horizontal' is not a check box or switch")
    expect_text(nodes, "settings", "0.1.0 (test)")
    expect_text(nodes, "settings", "Diagnostics export cancelled.")

    nodes = show("licences", "Licensed under the GNU Lesser General Public License version 3")
    expect_dialog(nodes, "licences", "Open Source Licenses")
    expect_text(nodes, "licences", "The OpenSSL Project Authors")
    check([n for n in named(nodes, "Licence texts") if n.focusable], f"licences: the texts cannot take the focus: {named(nodes, 'Licence texts')}")
    expect_button(nodes, "licences", "Done", True)

    nodes = show("reset", "Reset Tavrin pairing?")
    expect_dialog(nodes, "reset", "Reset Tavrin pairing?")
    expect_text(nodes, "reset", "This removes the pairing credential saved on this computer.")
    expect_button(nodes, "reset", "Cancel", True)
    expect_button(nodes, "reset", "Reset", True)

    nodes = show("panel", "Connected · Paused")
    expect_button(nodes, "panel", "Emergency Stop", False)
    expect_button(nodes, "panel", "Setup & settings", True)
    check(containing(nodes, "0 commands"), "panel: the command count is not exposed")
finally:
    scenes.stdin.close()
    code = scenes.wait(timeout=10)
check(code == 0, f"the scenes program ended with {code}")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("every scene as expected")

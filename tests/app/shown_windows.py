#!/usr/bin/python3
"""Prints the title of each window of the program PID that is showing, as
its accessible tree tells, one a line: shown_windows.py PID. A window the
compositor lists nowhere (a layer surface) shows here as well."""
import sys

import pyatspi

pid = int(sys.argv[1])
desktop = pyatspi.Registry.getDesktop(0)
for index in range(desktop.childCount):
    app = desktop.getChildAtIndex(index)
    if app is None or app.get_process_id() != pid:
        continue
    for child in range(app.childCount):
        frame = app.getChildAtIndex(child)
        if frame is not None and frame.getState().contains(pyatspi.STATE_SHOWING):
            print(frame.name, flush=True)

#!/usr/bin/python3
"""The receiver's pointer on a real desktop, headless, as an ordinary user.

    desktop_test.py gnome|kde|sway RECEIVER DRIVER

Starts the desktop from Debian's packages, answers its consent dialog
through AT-SPI, runs the real receiver for the consent answers and the
receiver's own pointer output (desktop-pointer-driver) for the pointer
cases, and reads the pointer back from a Wayland window (and from the
compositor where it tells). Prints one PASS/FAIL line per case; exit status
77 (SKIPPED) with the reason when the machine cannot run the desktop.
sway runs inside the system test's virtual machine (system_sway_in_vm),
where the kernel has uinput.
"""
import contextlib
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from desktop_session import SKIP, Failure, Session, Skip
from wheel_mouse import WheelMouse

DENIED = ("input: not allowed (The desktop did not allow this program to control the pointer. "
          "Choose Grant access to ask again.)")
SCREEN_ONLY = ("input: not allowed (The desktop shared the screen but not the pointer. Choose Grant access, "
               'then tick "Allow remote interaction" before Share.)')
ALLOWED = "input: allowed"

NOTCH = -20  # one crown step down, as the watch sends it

# GTK 3's smooth dy for one notch of a real mouse wheel, per desktop and
# major version, where no real wheel reaches the headless compositor (sway
# measures one). GTK 3 divides wl_pointer.axis by 10.
# - GNOME: mutter gives a notch axis 10 (and axis_discrete 1).
# - KWin 6: a wheel event's axis is libinput's scroll value, the wheel's
#   angle (src/backends/libinput/connection.cpp), 15 degrees a click by
#   default (libinput_event_pointer_get_scroll_value); its EIS turns 120
#   discrete units into the same 15 (src/plugins/eis/eiscontext.cpp,
#   anglePer120Step): 1.5.
# - Plasma 5.27 (the portal's notify calls): what its case was written for,
#   not yet compared with a real wheel there.
WHEEL_NOTCH = {("gnome", None): 1.0, ("kde", 5): 1.0, ("kde", 6): 1.5}


def wheel_notch(desktop, major=None):
    return WHEEL_NOTCH.get((desktop, major), WHEEL_NOTCH.get((desktop, None)))
# Set where the machine is made to run every case (the Debian 13 stage).
NO_SKIPS = os.environ.get("TAVRIN_DESKTOP_NO_SKIPS") == "1"


class Pointer:
    """What the readback window saw, as it comes."""

    def __init__(self, window):
        self.window = window
        self.position = None

    def events(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            line = self.window.read_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                return
            event = json.loads(line)
            if "x" in event and event["ev"] in ("motion", "enter"):
                self.position = (event["x"], event["y"])
            yield event

    def wait_for(self, wanted, what, timeout=5):
        seen = []
        for event in self.events(timeout):
            seen.append(event)
            if wanted(event):
                return event
        raise Failure(f"the window saw no {what}; it saw {seen[-8:]} (pointer at {self.position})")

    def wait_at(self, point, what, timeout=5, tolerance=1.0):
        def near(event):
            return (event["ev"] in ("motion", "enter")
                    and abs(event["x"] - point[0]) <= tolerance and abs(event["y"] - point[1]) <= tolerance)
        if self.position and near({"ev": "motion", "x": self.position[0], "y": self.position[1]}):
            return
        self.wait_for(near, f"{what} at {point[0]:.1f},{point[1]:.1f}", timeout)


class Driver:
    def __init__(self, process):
        self.process = process

    def command(self, line, timeout=10):
        self.process.send(line)
        answer = self.process.read_until(lambda text: text.startswith(("ok", "unknown")), timeout)[-1]
        if not answer.startswith("ok"):
            raise Failure(f"driver: {answer}")
        return answer.split()[1:]

    def script(self, *lines):
        for line in lines:
            self.command(line)

    def project(self, left, up, display):
        x, y = self.command(f"project {left} {up} {display[0]} {display[1]} {display[2]} {display[3]}")
        return float(x), float(y)

    def wait_state(self, state, timeout=40):
        lines = self.process.read_until(lambda line: line.startswith("state ") and line != "state asking", timeout)
        if lines[-1] != f"state {state}":
            raise Failure(f"the session went {lines[-1]!r}, not {state}")


class Report:
    def __init__(self, desktop):
        self.desktop = desktop
        self.failed = []

    def skip(self, name, why):
        """A case this machine cannot run; a failure where every case must run."""
        print(f"SKIPPED {self.desktop}: {name}: {why}", flush=True)
        if NO_SKIPS:
            self.failed.append(name)

    def case(self, name, check):
        try:
            detail = check()
            print(f"PASS {self.desktop}: {name}" + (f" ({detail})" if detail else ""), flush=True)
        except Failure as failure:
            self.failed.append(name)
            print(f"FAIL {self.desktop}: {name}: {failure}", flush=True)


def consent_cases(session, report, receiver_program, application, answers, backend="portal"):
    """Each answer of the dialog, given to the real receiver, leaves a status the user can act on."""
    for answer, expected in answers:
        def check(answer=answer, expected=expected):
            receiver = session.start(f"receiver-{answer or 'unasked'}",
                                     [receiver_program, "--headless", "--pointer-backend", backend], stdin=True)
            try:
                first = receiver.read_until(lambda line: line.startswith("input: "), 20)
                if answer is not None:
                    session.answer_dialog(answer, application)
                lines = first
                if lines[-1] != expected:
                    lines += receiver.read_until(lambda line: line == expected or line.startswith("input: allowed")
                                                 or line.startswith("input: not allowed (The desktop did not")
                                                 or line.startswith("input: not allowed (The desktop shared"), 30)
                statuses = [line for line in lines if line.startswith("input: ")]
                if statuses[-1] != expected:
                    raise Failure(f"the status is {statuses[-1]!r}")
                empty = [line for line in statuses if line.endswith("()") or line.endswith("( )")]
                if empty:
                    raise Failure(f"a status with an empty reason: {empty}")
                return " | ".join(statuses)
            finally:
                session.stop(receiver)
        report.case(f"consent answer {answer or 'none needed'}: {expected[:40]}...", check)


def portal_version(session):
    answer = session.call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                          "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.RemoteDesktop", "version")
    return int(re.search(r"uint32 (\d+)", answer).group(1))


def token_file(session):
    return os.path.join(session.env["XDG_DATA_HOME"], "tavrin", "portal-restore-token")


def asks_for_pointer_only(session, program):
    """The receiver asks for no screens where it sends through libei: the
    portal offers ConnectToEIS (RemoteDesktop version 2) and the build links
    libei."""
    linked = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return portal_version(session) >= 2 and "libei.so" in linked


def share_needs_the_box_case(session, report, receiver_program):
    """Asked for the pointer alone, GNOME 48's dialog has nothing to share
    without "Allow Remote Interaction": Share stays insensitive until it is
    ticked, so the screen-only answer cannot be given; Cancel still refuses."""
    def check():
        receiver = session.start("receiver-share-needs-the-box",
                                 [receiver_program, "--headless", "--pointer-backend", "portal"], stdin=True)
        try:
            receiver.read_until(lambda line: line.startswith("input: "), 20)
            here = os.path.dirname(os.path.abspath(__file__))
            acceptor = session.start("consent-dialog-share", ["/usr/bin/python3", os.path.join(here, "consent_dialog.py"),
                                                              "share", "xdg-desktop-portal-gnome", "30"])
            line = acceptor.read_line(40)
            acceptor.popen.wait(timeout=10)
            session.processes.remove(acceptor)
            if line != "no dialog: 'Share' stayed insensitive":
                raise Failure(f"Share without the box: {line}")
            session.answer_dialog("cancel", "xdg-desktop-portal-gnome")
            statuses = [line for line in receiver.read_until(lambda line: line == DENIED, 30)
                        if line.startswith("input: ")]
            return statuses[-1]
        finally:
            session.stop(receiver)
    report.case("asked for the pointer alone, Share waits for the box; Cancel refuses", check)


RESTORING = "input: not allowed (The desktop is restoring this program's earlier permission"


def remembered_consent_cases(session, report, receiver_program, application, answer):
    """With restore tokens (RemoteDesktop version 2), the grant the last case
    left is kept: a second start asks nothing; a token the desktop does not
    know is dropped, the user is asked once, and a new token replaces it."""
    if portal_version(session) < 2:
        print(f"note {report.desktop}: RemoteDesktop version 1 keeps no grant; every start asks", flush=True)
        return
    path = token_file(session)

    def saved_token():
        try:
            with open(path) as saved:
                return saved.read()
        except OSError as error:
            raise Failure(f"no token was kept after the grant: {error}")

    def run(name, answer_dialog):
        receiver = session.start(name, [receiver_program, "--headless", "--pointer-backend", "portal"], stdin=True)
        try:
            lines = receiver.read_until(lambda line: line.startswith("input: "), 20)
            if answer_dialog:
                session.answer_dialog(answer, application)
            if lines[-1] != ALLOWED:
                # Past the status that says the grant is being restored.
                lines += receiver.read_until(lambda line: line.startswith(("input: allowed", "input: not allowed (The"))
                                             and not line.startswith(RESTORING), 30)
            statuses = [line for line in lines if line.startswith("input: ")]
            if statuses[-1] != ALLOWED:
                raise Failure(f"the status is {statuses[-1]!r}")
            return statuses
        finally:
            session.stop(receiver)

    def second_start():
        token = saved_token()
        # No one answers: a dialog would leave the receiver waiting.
        statuses = run("receiver-second-start", False)
        if saved_token() != token:
            raise Failure("the desktop gave another token for a restored grant")
        return " | ".join(statuses)
    report.case("a second start asks nothing", second_start)

    def refused_token():
        unknown = "00000000-0000-4000-8000-000000000000"
        with open(path, "w") as out:
            out.write(unknown)
        if session.as_root:
            os.chown(path, session.uid, session.uid)
        # answer_dialog fails when no dialog comes: the user is asked.
        statuses = run("receiver-unknown-token", True)
        token = saved_token()
        if token in ("", unknown):
            raise Failure(f"the unknown token was kept: {token!r}")
        statuses += run("receiver-after-new-token", False)
        return " | ".join(statuses)
    report.case("a token the desktop does not know is replaced after asking once", refused_token)


ENDED = ("input: not allowed (The desktop ended this program's control of the pointer. "
         "Choose Grant access to ask again.)")


def ended_by_desktop_cases(session, report, receiver_program, answer, ways):
    """The desktop ends the session (`ways`: name, how it ends, how the
    desktop comes back): the real receiver's status says so at once. The
    first start is answered; later ones restore the grant where the portal
    keeps one."""
    for name, end, back in ways:
        def check(end=end, back=back):
            asked = not os.path.exists(token_file(session))
            receiver = session.start("receiver-" + name.replace(" ", "-"),
                                     [receiver_program, "--headless", "--pointer-backend", "portal"], stdin=True)
            try:
                receiver.read_until(lambda line: line.startswith("input: "), 20)
                if asked:
                    answer()
                receiver.read_until(lambda line: line == ALLOWED, 30)
                end()
                try:
                    lines = receiver.read_until(lambda line: line.startswith("input: "), 5)
                finally:
                    back()
                if lines[-1] != ENDED:
                    raise Failure(f"the status is {lines[-1]!r}")
                return lines[-1]
            finally:
                session.stop(receiver)
        report.case(f"when {name}, control ends at once and the status says so", check)


def smooth_scroll(pointer, what):
    return pointer.wait_for(lambda event: event["ev"] == "scroll" and "dy" in event, what)


def expect_button(pointer, kind, button, point, what):
    event = pointer.wait_for(lambda event: event["ev"] == kind, what)
    if event["button"] != button or abs(event["x"] - point[0]) > 1 or abs(event["y"] - point[1]) > 1:
        raise Failure(f"{what} came as {event}, not button {button} at {point[0]:.1f},{point[1]:.1f}")


def aim_cases(report, driver, pointer, primary, compositor=None, suffix=""):
    """Aims through the receiver's own pointer output, read back from the
    window and, where it tells, from the compositor itself (`compositor`
    waits until its own position is at a point)."""
    aims = [("aim at the centre lands at the centre of the primary display", 0, 0),
            ("aim 5 degrees right lands where the projection says", -500, 0),
            # The projection scales with the width: only a display of the wrong height shows here.
            ("aim 5 degrees up lands where the projection says", 0, 500)]
    for name, left, up in aims:
        def aim(left=left, up=up):
            point = driver.project(left, up, primary)
            driver.command(f"aim {left} {up} 300")
            pointer.wait_at(point, "motion")
            if compositor:
                compositor(point)
            driver.command("idle")
            return f"{point[0]:.1f},{point[1]:.1f}"
        report.case(name + suffix, aim)


def window_has_the_pointer(driver, pointer, tries=20):
    """Nudges the pointer until the window sees it. A headless mutter 48 seat
    has no pointer until the session's virtual one appears; the window binds
    its wl_pointer then, and mutter sends it no enter for the motion that
    came with it (the cursor moved: the next motion enters where it put
    it), so the first aim would land unseen."""
    for attempt in range(tries):
        driver.command(f"move {1 if attempt % 2 == 0 else -1} 0")
        try:
            pointer.wait_for(lambda event: event["ev"] in ("enter", "motion"), "the pointer", 0.5)
            return
        except Failure:
            continue
    raise Failure(f"the window never saw the pointer after {tries} one-pixel moves")


def pointer_cases(session, report, driver, pointer, primary, notch, compositor=None):
    """The pointer script through the receiver's own pointer output. `notch`
    gives GTK's smooth delta for one notch of a mouse wheel down on this
    desktop (WHEEL_NOTCH, or measured)."""
    window_has_the_pointer(driver, pointer)
    centre = driver.project(0, 0, primary)
    right = driver.project(-500, 0, primary)
    aim_cases(report, driver, pointer, primary, compositor)

    def relative():
        driver.command("aim 0 0 200")
        pointer.wait_at(centre, "motion")
        driver.command("idle")
        driver.command("move 100 50")
        pointer.wait_at((centre[0] + 100, centre[1] + 50), "relative motion")
    report.case("a relative move of (+100,+50) lands 100 right and 50 down", relative)

    def wheel():
        per_notch = notch()
        seen = []
        for pixels, sign in ((NOTCH, 1), (-NOTCH, -1)):
            driver.command(f"scroll {pixels}")
            # GTK gives a wheel notch twice, as a discrete step (where the
            # compositor sends one) and as a smooth delta.
            event = smooth_scroll(pointer, "smooth scroll")
            seen.append(event)
            if abs(event["dy"] - sign * per_notch) > 0.05:
                raise Failure(f"one step scrolled {event}, not one notch {'down' if sign > 0 else 'up'} "
                              f"(dy {sign * per_notch:+.2f})")
        return f"dy {seen[0]['dy']:+.2f}, {seen[1]['dy']:+.2f}; a notch is {per_notch:+.2f}"
    report.case("one wheel step from the watch scrolls one notch", wheel)

    def clicks():
        # The pointer is seen at the centre at the watch's moment, also when
        # the last thing placed there was this same point.
        driver.command("aim 0 0 250")
        pointer.wait_at(centre, "motion back to the centre")
        driver.script("mark a", "aim -500 0 250", "click left a")
        expect_button(pointer, "press", 1, centre, "the left press, at the watch's moment")
        expect_button(pointer, "release", 1, centre, "the left release, at the watch's moment")
        driver.script("aim -500 0 250", "mark b", "click right b")
        expect_button(pointer, "press", 3, right, "the right press")
        driver.command("idle")
    report.case("left and right clicks land where the pointer was at the watch's moment", clicks)

    def drag():
        driver.command("aim 0 0 250")
        pointer.wait_at(centre, "motion back to the centre")
        driver.script("mark start", "dragstart start", "aim -500 0 300", "mark end", "dragend end")
        expect_button(pointer, "press", 1, centre, "the drag's press")
        expect_button(pointer, "release", 1, right, "the drag's release")
        driver.command("idle")
    report.case("a drag presses at the start and lets go at the end", drag)


def recovery_case(report, driver, primary, end_session, answer, wait_at):
    """The desktop ends the session; asked again, the first events are not lost.
    `wait_at` waits until the pointer is at a point."""
    def check():
        # Away from the centre first, so that only the new session's events can bring it back.
        right = driver.project(-500, 0, primary)
        driver.command("aim -500 0 300")
        driver.command("idle")
        wait_at(right)
        end_session()
        driver.wait_state("closed", 15)
        driver.process.send("start")
        answer()
        driver.wait_state("granted")
        driver.command("aim 0 0 40")  # a few samples only, at once
        wait_at(driver.project(0, 0, primary))
        driver.command("idle")
    report.case("after the desktop ends the session, a new grant moves the pointer from its first event", check)


def layout_case(report, session, driver_program, expected, name):
    """The headless receiver (no Qt screens) spans the outputs the compositor
    shows, as Qt reports them to the windowed one, the primary first."""
    def screens(*mode):
        driver = session.start("driver-" + "-".join(mode).strip("-"), [session.user_copy(driver_program)] + list(mode),
                               {"QT_QPA_PLATFORM": "wayland"}, stdin=True)
        try:
            driver.send("start")
            return driver.read_until(lambda line: line.startswith("screens"), 30)[-1].split()[1:]
        finally:
            session.stop(driver)

    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        report.skip(name, "no Qt 6 Wayland plugin (qt6-wayland)")
        return

    def check():
        qt = screens("--uinput")
        headless = screens("--uinput", "--headless")
        if sorted(qt) != sorted(expected):
            raise Failure(f"Qt reported {qt}, not the compositor's {expected}")
        if headless != qt:
            raise Failure(f"without Qt screens the devices span {headless or 'no display (so 1920x1080 is assumed)'}, "
                          f"not {qt}")
        return " ".join(headless)
    report.case(name, check)


SETUP_TITLE = "Setup \u2014 Tavrin"
MAIN_TITLE = "Tavrin"
BROUGHT_FORWARD = "Tavrin Receiver is already running; it was asked to show its status."


def press_button(session, pid, name, only_find=False):
    here = os.path.dirname(os.path.abspath(__file__))
    script = session.user_copy(os.path.join(os.path.dirname(here), "app", "press_button.py"))
    press = session.start(f"press-{name}", ["/usr/bin/python3", script, str(pid), name] + (["find"] if only_find else []))
    press.popen.wait(timeout=40)
    session.processes.remove(press)
    if press.popen.returncode != 0:
        raise Failure(f"no {name!r} button to press in the receiver:\n{press.log_tail()}")


def wait_for_windows(titles, receiver, wanted, what, timeout=20):
    """Until the compositor shows the receiver's windows titled `wanted` (sorted)."""
    deadline = time.monotonic() + timeout
    while True:
        # setpriv (as root) execs the receiver: the same pid.
        shown = sorted(titles(receiver.popen.pid))
        if shown == wanted:
            return
        if time.monotonic() > deadline or not receiver.running():
            raise Failure(f"{what}: the compositor shows {shown}, not {wanted}\n{receiver.log_tail()}")
        time.sleep(0.05)


def window_run(session, name, receiver_program, setup_done, steps):
    """The receiver with windows, on a first run or after setup, natively on
    the compositor (the session has no DISPLAY: no Xwayland); `steps(receiver,
    env)` drives it and says what it saw."""
    config = tempfile.mkdtemp(prefix="config-", dir=session.root)
    os.chown(config, session.uid, session.uid)
    if setup_done:
        folder = os.path.join(config, "tavrin")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "tavrin-receiver.conf"), "w") as out:
            out.write("[General]\nsetupCompleted=true\nsetupStep=3\n")
        for path in (folder, os.path.join(folder, "tavrin-receiver.conf")):
            os.chown(path, session.uid, session.uid)
    env = {"XDG_CONFIG_HOME": config, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
    receiver = session.start(name, [receiver_program], env, stdin=True)
    try:
        return steps(receiver, env)
    finally:
        session.stop(receiver)


# What the user does in turn, and what the compositor then shows of ours.
FIRST_RUN_STEPS = [("shows", [SETUP_TITLE]), ("finds", "Emergency Stop"),  # disabled with no watch
                   ("closes", SETUP_TITLE), ("shows", [MAIN_TITLE]),
                   ("presses", "Setup & settings"), ("shows", [SETUP_TITLE]),
                   ("launches again", None), ("shows", [SETUP_TITLE]), ("presses", "Quit")]
AFTER_SETUP_STEPS = [("shows", [MAIN_TITLE]), ("closes", MAIN_TITLE), ("shows", []),
                     ("launches again", None), ("shows", [MAIN_TITLE]), ("presses", "Quit")]


def window_steps(session, receiver_program, titles, close, steps):
    def run(receiver, env):
        done = "start"
        for step, argument in steps:
            pid = receiver.popen.pid
            if step == "shows":
                wait_for_windows(titles, receiver, argument, f"after {done}")
            elif step == "closes":
                close(pid, argument)
            elif step in ("presses", "finds"):
                press_button(session, pid, argument, only_find=step == "finds")
            elif step == "launches again":
                second = session.start("receiver-second", [receiver_program], env)
                line = second.read_line(20)
                session.stop(second)
                if line != BROUGHT_FORWARD:
                    raise Failure(f"a second launch said {line!r}")
            done = f"{step} {argument}" if argument else step
        # The last step pressed Quit.
        receiver.popen.wait(timeout=20)
        if receiver.popen.returncode != 0:
            raise Failure(f"Quit ended the receiver with {receiver.popen.returncode}")
        return " → ".join(f"{step} {argument}" if argument is not None else step for step, argument in steps)
    return run


def window_cases(session, report, receiver_program, titles, close):
    """Our windows as the compositor shows them (titles(pid), from the
    compositor itself; close(pid, title) as the title bar's button does).
    The setup window never covers the main window, as the compositor would
    place one over the other: while setup is open it is our only window and
    carries the status, Emergency Stop and Quit."""
    for name, setup_done, steps in [
            ("the setup window takes the main window's place, never over it", False, FIRST_RUN_STEPS),
            ("without Xwayland the main window opens natively, a second launch shows it, Quit quits", True,
             AFTER_SETUP_STEPS)]:
        run = window_steps(session, receiver_program, titles, close, steps)
        report.case(name, lambda setup_done=setup_done, run=run: window_run(
            session, "receiver-windows", receiver_program, setup_done, run))


def screen_list(rects):
    return [f"{x},{y},{width}x{height}" for x, y, width, height in rects]


def shell_pointer(session):
    """gnome-shell's own idea of where the pointer is, in desktop coordinates."""
    answer = session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                          "global.get_pointer().slice(0,2).join(',')")
    if not answer.startswith("(true"):
        raise Failure(f"Eval: {answer}")
    x, y = answer.split("'")[1].strip('"').split(",")
    return int(x), int(y)


@contextlib.contextmanager
def desktop_run(report, label, desktop_env, buses=True):
    """A session with its buses and pipewire (for the portals); a failure ends it as one failed case, logs kept."""
    session = Session(label)
    failed_before = len(report.failed)
    try:
        session.env.update(desktop_env)
        if buses:
            session.start_buses()
            session.start("pipewire", ["pipewire"])
        yield session
    except Failure as failure:
        report.failed.append(f"the {label} session")
        print(f"FAIL {report.desktop}: {label}: {failure}", flush=True)
    finally:
        session.close()
        if len(report.failed) > failed_before:
            session.keep_logs(os.path.join(os.getcwd(), "desktop-logs", label))
        session.remove()


def start_service(session, name, argv, bus_name, env=None, wayland=False):
    """Starts a desktop part and waits for its bus name (and its Wayland socket)."""
    process = session.start(name, argv, env)
    session.wait_for_name(bus_name, process)
    if wayland:
        session.wait_for_file(os.path.join(session.runtime, "wayland-0"), process)
        session.env["WAYLAND_DISPLAY"] = "wayland-0"
    return process


def package_major(package):
    """The major version of an installed Debian package (its epoch dropped)."""
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
    match = re.match(r"(?:\d+:)?(\d+)", result.stdout)
    return int(match.group(1)) if result.returncode == 0 and match else 0


def shell_eval(session, code):
    answer = session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", code, check=False)
    if not answer.startswith("(true"):
        raise Failure(f"Eval {code!r}: {answer}")
    return answer.split("'", 1)[1].rsplit("'", 1)[0].strip('"')


def shell_windows(pid):
    return (f"global.get_window_actors().map(a => a.meta_window)"
            f".filter(w => w.get_pid() == {int(pid)} && w.showing_on_its_workspace())")


def shell_titles(session, pid):
    """The titles of the program's windows that gnome-shell shows."""
    return [title for title in shell_eval(session, shell_windows(pid) + ".map(w => w.get_title()).join('|')").split("|")
            if title]


def shell_close(session, pid, title):
    shell_eval(session, shell_windows(pid) + f".filter(w => w.get_title() == {json.dumps(title)})"
                                             ".forEach(w => w.delete(global.get_current_time()))")


def start_shell(session, monitors, env=None):
    """gnome-shell with virtual monitors, started and ready for the pointer:
    out of the overview (which would take the first click) and, on 48, with
    its first-start tour dialog closed."""
    argv = ["gnome-shell", "--headless", "--wayland", "--no-x11", "--unsafe-mode"]
    for monitor in monitors:
        argv += ["--virtual-monitor", monitor]
    shell = start_service(session, "gnome-shell", argv, "org.gnome.Shell", env, wayland=True)
    deadline = time.monotonic() + 90
    answer = ""
    while answer != "(true, 'false')":
        if not shell.running():
            raise Failure(f"gnome-shell ended while starting:\n{shell.log_tail()}")
        if time.monotonic() > deadline:
            raise Failure(f"gnome-shell did not finish starting (last answer {answer!r}):\n{shell.log_tail()}")
        time.sleep(0.1)
        answer = session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                              "Main.layoutManager._startingUp", check=False)
    if package_major("gnome-shell") >= 48:
        # Opened in an idle after start-up, so it may come a moment later.
        tour = "Main.layoutManager.modalDialogGroup.get_children().filter(d => d.constructor.name == 'WelcomeDialog')"
        deadline = time.monotonic() + 20
        while shell_eval(session, tour + ".length") == "0":
            if time.monotonic() > deadline:
                raise Failure("gnome-shell 48 opened no tour dialog to close")
            time.sleep(0.1)
        shell_eval(session, tour + ".forEach(d => d.close())")
    session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", "Main.overview.hide()")
    return shell


def shell_monitors(session):
    """The shell's logical monitors, the primary first, as x,y,w,h."""
    text = shell_eval(session, "let d = global.display; [d.get_primary_monitor()].concat("
                               "[...Array(d.get_n_monitors()).keys()].filter(i => i != d.get_primary_monitor()))"
                               ".map(i => { let r = d.get_monitor_geometry(i); "
                               "return [r.x, r.y, r.width, r.height].join(' '); }).join(';')")
    return [tuple(int(value) for value in monitor.split()) for monitor in text.split(";")]


def display_config(session):
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
    bus = Gio.DBusConnection.new_for_address_sync(
        session.env["DBUS_SESSION_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(method, arguments=None):
        return bus.call_sync("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                             "org.gnome.Mutter.DisplayConfig", method, arguments, None, 0, 10000, None).unpack()
    return call, GLib


def apply_monitors(session, layout):
    """What Settings > Displays does: ApplyMonitorsConfig with each monitor's
    place, scale (the nearest the monitor supports) and whether it is the
    primary. `layout` is a list of (x, y, scale, primary) in the shell's
    monitor order."""
    call, GLib = display_config(session)
    serial, monitors, _, _ = call("GetCurrentState")
    logical = []
    for (x, y, scale, primary), monitor in zip(layout, monitors):
        connector = monitor[0][0]
        mode = next(mode for mode in monitor[1] if mode[6].get("is-current"))
        nearest = min(mode[5], key=lambda supported: abs(supported - scale))
        logical.append((x, y, nearest, 0, primary, [(connector, mode[0], {})]))
    call("ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, logical, {})))


def wait_for_monitors(session, wanted, timeout=20):
    deadline = time.monotonic() + timeout
    while (seen := shell_monitors(session)) != wanted:
        if time.monotonic() > deadline:
            raise Failure(f"the shell's monitors are {seen}, not {wanted}")
        time.sleep(0.1)


def shell_wait_at(session, point, timeout=5):
    # The shell reports whole pixels, cut towards zero.
    wanted = (int(point[0]), int(point[1]))
    deadline = time.monotonic() + timeout
    where = shell_pointer(session)
    while where != wanted and time.monotonic() < deadline:
        time.sleep(0.05)
        where = shell_pointer(session)
    if where != wanted:
        raise Failure(f"the shell's pointer is at {where}, not {wanted}")
    return where


# Aims that show where a monitor's centre and edges are (hundredths of a
# degree: left, up); ±90° reaches the edges.
EDGE_AIMS = [("centre", 0, 0), ("90 degrees right", -9000, 0), ("90 degrees left", 9000, 0),
             ("90 degrees up", 0, 9000), ("90 degrees down", 0, -9000)]


def kept_on(point, monitors):
    """The nearest point of the desktop's monitors, as the receiver keeps the
    pointer: a monitor's last pixel is x + width - 1."""
    def inside(monitor):
        x, y, width, height = monitor
        return (min(max(point[0], x), x + width - 1), min(max(point[1], y), y + height - 1))
    return min((inside(monitor) for monitor in monitors),
               key=lambda kept: (kept[0] - point[0]) ** 2 + (kept[1] - point[1]) ** 2)


def edge_cases(report, driver, monitors, wait_at, label):
    """Each aim of EDGE_AIMS on the primary (the first of `monitors`, as
    the desktop lays them out) lands where the projection puts it, kept on
    the monitors, read back from the compositor: the figures are the point
    read back."""
    for name, left, up in EDGE_AIMS:
        def check(left=left, up=up):
            point = kept_on(driver.project(left, up, monitors[0]), monitors)
            driver.command(f"aim {left} {up} 300")
            driver.command("idle")
            where = wait_at(point)
            return f"{where[0]},{where[1]} for {point[0]:.1f},{point[1]:.1f}"
        report.case(f"{label}: aim {name} lands where the projection says, on the monitors", check)


def second_primary_cases(report, driver, monitors, wait_at, make_primary):
    """The user makes the second monitor primary (`make_primary(monitor)`
    does what the desktop's display settings do): aim's centre and edges are
    then the second's, while the session goes on. The first is made primary
    again after."""
    first, second = monitors

    def made(main):
        make_primary(main)
        # The driver hears of it from the desktop; each aim lets it look again.
        deadline = time.monotonic() + 10
        while (displays := driver.command("displays"))[-2:] != ["main", f"{main[0]},{main[1]}"]:
            if time.monotonic() > deadline:
                raise Failure(f"the driver's displays are {' '.join(displays)}")
            driver.command("aim 0 0 40")
            driver.command("idle")
            time.sleep(0.1)
        return " ".join(displays)
    report.case("the second monitor made primary: the driver's main display follows", lambda: made(second))
    edge_cases(report, driver, [second, first], wait_at, "the second monitor primary")
    report.case("the first monitor made primary again: the driver's main display follows", lambda: made(first))


def gnome_primary(session, monitors):
    """Makes one of the shell's `monitors` (in its monitor order) primary, as
    Settings > Displays does."""
    def make(main):
        apply_monitors(session, [(monitor[0], monitor[1], 1, monitor == main) for monitor in monitors])
        wait_for_monitors(session, [main] + [monitor for monitor in monitors if monitor != main])
    return make


def two_monitors(receiver_program, driver_program, report):
    """gnome-shell with two monitors of different sizes, both shared: the
    portal lists their streams in no fixed order, the centre is the primary's."""
    with desktop_run(report, "gnome-shell", {"XDG_CURRENT_DESKTOP": "GNOME"}) as session:
        start_shell(session, ["1280x800", "1024x768"])
        start_service(session, "xdg-desktop-portal-gnome", ["/usr/libexec/xdg-desktop-portal-gnome"],
                      "org.freedesktop.impl.portal.desktop.gnome")
        session.start_front_end("gnome.portal")

        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome", all_monitors=True)
        driver.wait_state("granted")

        primary = (0, 0, 1280, 800)
        centre = driver.project(0, 0, primary)

        def wait_at(point):
            return shell_wait_at(session, point)

        def check():
            driver.command("aim 0 0 300")
            driver.command("idle")
            wait_at(centre)
            return " ".join(driver.command("displays"))
        report.case("two monitors: aim at the centre lands at the primary's centre", check)
        edge_cases(report, driver, [primary, (1280, 0, 1024, 768)], wait_at, "two monitors")
        second_primary_cases(report, driver, [primary, (1280, 0, 1024, 768)], wait_at,
                             gnome_primary(session, [primary, (1280, 0, 1024, 768)]))

        # What the user's "Stop sharing" in the shell's top bar does.
        recovery_case(report, driver, primary,
                      lambda: session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                                           "Main.panel.statusArea.screenSharing._stopSharing()"),
                      lambda: session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome",
                                                    all_monitors=True),
                      wait_at)
        layout_case(report, session, driver_program, screen_list([(0, 0, 1280, 800), (1280, 0, 1024, 768)]),
                    "two monitors: without Qt screens the devices span both, the primary first")
        session.stop(driver.process)
        remote_access = "global.backend.get_remote_access_controller()"
        indicator = "Main.panel.statusArea.screenSharing"

        def sharing(wanted):
            deadline = time.monotonic() + 10
            while (shell_eval(session, f"{indicator}._handles.size") != "0") != wanted:
                if time.monotonic() > deadline:
                    raise Failure(f"the top bar {'shows no' if wanted else 'still shows a'} sharing")
                time.sleep(0.05)
        # The driver's sharing ends as the portal learns that it is gone:
        # stopping it late would not be the receiver's.
        sharing(False)

        def shared(then):
            sharing(True)
            shell_eval(session, then)
        ended_by_desktop_cases(
            session, report, session.user_copy(receiver_program),
            lambda: session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome", all_monitors=True),
            [("the user stops sharing from the top bar", lambda: shared(f"{indicator}._stopSharing()"), lambda: None),
             # Locking, the shell inhibits remote access; headless (as
             # here) it has no lock screen, so the test does what it does.
             ("the screen locks", lambda: shared(f"{remote_access}.inhibit_remote_access()"),
              lambda: shell_eval(session, f"{remote_access}.uninhibit_remote_access()"))])
        window_cases(session, report, session.user_copy(receiver_program),
                     lambda pid: shell_titles(session, pid), lambda pid, title: shell_close(session, pid, title))



# Each scale as a laptop panel gives it: the monitor's pixels, and the
# logical monitor the scale makes of them (1280x800 for both).
SCALES = [("scale 2", "2560x1600", 2.0), ("scale 1.5", "1920x1200", 1.5)]


def scaled_monitor(driver_program, report, name, pixels, scale):
    """gnome-shell with one HiDPI or fractional monitor set through
    DisplayConfig as Settings does; fractional scales need mutter's
    experimental feature before the shell starts. Aims read back from the
    shell, in logical pixels."""
    with desktop_run(report, f"gnome-{name.replace(' ', '-')}",
                     {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile"}) as session:
        settings = os.path.join(session.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "keyfile"), "w") as out:
            out.write("[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n")
        if session.as_root:
            for folder, _, files in os.walk(session.env["XDG_CONFIG_HOME"]):
                for entry in [folder] + [os.path.join(folder, file) for file in files]:
                    os.chown(entry, session.uid, session.uid)
        start_shell(session, [pixels])
        apply_monitors(session, [(0, 0, scale, True)])
        primary = (0, 0, 1280, 800)
        wait_for_monitors(session, [primary])
        start_service(session, "xdg-desktop-portal-gnome", ["/usr/libexec/xdg-desktop-portal-gnome"],
                      "org.freedesktop.impl.portal.desktop.gnome")
        session.start_front_end("gnome.portal")
        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome")
        driver.wait_state("granted")
        edge_cases(report, driver, [primary], lambda point: shell_wait_at(session, point),
                   f"{name} ({pixels} as 1280x800)")


def gnome(receiver_program, driver_program):
    for program in ("mutter", "gnome-shell", "pipewire"):
        if not shutil.which(program):
            raise Skip(f"{program} is not installed (scripts/install-deps.sh installs it)")
    for path in ("/usr/libexec/xdg-desktop-portal-gnome", "/usr/libexec/xdg-desktop-portal"):
        if not os.path.exists(path):
            raise Skip(f"{path} is not installed")
    report = Report("GNOME")

    # One monitor, mutter: consent answers and the pointer script.
    with desktop_run(report, "gnome", {"XDG_CURRENT_DESKTOP": "GNOME"}) as session:
        start_service(session, "mutter", ["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800"],
                      "org.gnome.Mutter.RemoteDesktop", wayland=True)
        start_service(session, "xdg-desktop-portal-gnome", ["/usr/libexec/xdg-desktop-portal-gnome"],
                      "org.freedesktop.impl.portal.desktop.gnome")
        session.start_front_end("gnome.portal")
        window, size = session.start_window()
        pointer = Pointer(window)
        primary = (0, 0, size[0], size[1])

        receiver = session.user_copy(receiver_program)
        if asks_for_pointer_only(session, receiver):
            share_needs_the_box_case(session, report, receiver)
            consent_cases(session, report, receiver, "xdg-desktop-portal-gnome",
                          [("cancel", DENIED), ("share-with-pointer", ALLOWED)])
        else:
            consent_cases(session, report, receiver, "xdg-desktop-portal-gnome",
                          [("cancel", DENIED), ("share", SCREEN_ONLY), ("share-with-pointer", ALLOWED)])
        remembered_consent_cases(session, report, receiver, "xdg-desktop-portal-gnome", "share-with-pointer")

        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome")
        driver.wait_state("granted")
        pointer_cases(session, report, driver, pointer, primary, lambda: wheel_notch("gnome"))
    two_monitors(receiver_program, driver_program, report)
    if package_major("mutter") >= 48:
        for name, pixels, scale in SCALES:
            scaled_monitor(driver_program, report, name, pixels, scale)
    return report


KDE_BACKEND = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
APP_ID = "dev.local.ostrel.TavrinReceiver"


def runnable_kwin(session):
    """kwin_wayland carries the file capability cap_sys_resource; where the
    bounding set lacks it the kernel refuses to run it at all. A copy
    without the capability runs (it only raises its own limits with it)."""
    kwin = shutil.which("kwin_wayland")
    try:
        probe = session.start("kwin-version", [kwin, "--version"])
    except PermissionError as refusal:  # exec refused: we run it ourselves, not through setpriv
        why = str(refusal)
    else:
        probe.popen.wait(timeout=30)
        session.processes.remove(probe)
        if probe.popen.returncode == 0:
            return kwin
        why = probe.log_tail().strip()
    copy = os.path.join(session.folder("bin"), "kwin_wayland")
    shutil.copyfile(kwin, copy)
    os.chmod(copy, 0o755)
    print(f"note: {kwin} cannot run here ({why}); running a copy without its file capability", flush=True)
    return copy


def app_cgroup(session):
    """A cgroup named as systemd names an application's scope, so the portal
    front-end gives the program an app id; None with the reason when the
    cgroup2 hierarchy cannot be written here."""
    root = "/sys/fs/cgroup/unified" if os.path.isdir("/sys/fs/cgroup/unified") else "/sys/fs/cgroup"
    if not os.path.exists(os.path.join(root, "cgroup.procs")) or not os.access(root, os.W_OK):
        return None, f"no writable cgroup2 hierarchy at {root}"
    path = os.path.join(root, f"user.slice/user-{session.uid}.slice/user@{session.uid}.service/app.slice",
                        f"app-{APP_ID}-{os.getpid()}.scope")
    try:
        os.makedirs(path, exist_ok=True)
    except OSError as error:
        return None, f"cannot create {path}: {error}"
    return path, None


KWIN_CURSOR_SCRIPT = """function report() { print("CURSOR " + workspace.cursorPos.x + "," + workspace.cursorPos.y); }
workspace.cursorPosChanged.connect(report);
report();
"""


class KWinCursor:
    """KWin's own idea of where the pointer is. KWin 5.27 offers it on no
    D-Bus interface (org.kde.KWin has no cursor call; queryWindowInfo wants a
    click), so a script loaded through org.kde.kwin.Scripting prints
    workspace.cursorPos at every change; kwin writes a script's print to its
    log under the kwin_scripting debug category."""

    ENV = {"QT_LOGGING_RULES": "kwin_scripting.debug=true"}

    def __init__(self, session, kwin):
        self.session = session
        self.kwin = kwin
        self.offset = 0
        self.position = None
        script = os.path.join(session.root, "cursor.js")
        with open(script, "w") as out:
            out.write(KWIN_CURSOR_SCRIPT)
        os.chmod(script, 0o644)
        # /Scripting appears a moment after kwin's name.
        deadline = time.monotonic() + 20
        while True:
            loaded = session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript",
                                  script, "tavrin-cursor", check=False)
            if loaded.startswith("(") and not loaded.startswith("(-1"):
                break
            if time.monotonic() > deadline or not kwin.running():
                raise Failure(f"kwin did not load the cursor script: {loaded!r}\n{kwin.log_tail()}")
            time.sleep(0.1)
        session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start")
        self.wait_for(lambda where: True, "its first report")

    def read(self):
        with open(self.kwin.log, "rb") as log:
            log.seek(self.offset)
            text = log.read()
        # Whole lines only; the rest is read again next time.
        end = text.rfind(b"\n") + 1
        self.offset += end
        for line in text[:end].decode(errors="replace").splitlines():
            if "CURSOR " in line:
                x, y = line.split("CURSOR ", 1)[1].split(",")
                self.position = (float(x), float(y))

    def wait_for(self, wanted, what, timeout=5):
        deadline = time.monotonic() + timeout
        while True:
            self.read()
            if self.position is not None and wanted(self.position):
                return self.position
            if time.monotonic() > deadline:
                raise Failure(f"kwin's own cursor did not reach {what}; it is at {self.position}")
            time.sleep(0.05)

    def wait_at(self, point):
        # KWin rounds a fractional point to whole pixels.
        self.wait_for(lambda where: abs(where[0] - point[0]) <= 0.5 and abs(where[1] - point[1]) <= 0.5,
                      f"{point[0]:.1f},{point[1]:.1f}")


class KWinWindows:
    """KWin's own list of a program's windows, read by a one-shot script
    for each look (a script's print lands in kwin's log, as for the cursor)."""

    def __init__(self, session, kwin):
        self.session = session
        self.kwin = kwin
        self.runs = 0

    def run(self, pid, body):
        """Runs `body` for each shown window `w` of the program; returns the lines it printed."""
        self.runs += 1
        name = f"tavrin-windows-{self.runs}"
        marker = f"{name} done"
        script = os.path.join(self.session.root, name + ".js")
        with open(script, "w") as out:
            out.write("var all = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                      f"all.forEach(function (w) {{ if (w.pid == {int(pid)} && !w.minimized) {{ {body} }} }});\n"
                      f"print({json.dumps(marker)});\n")
        os.chmod(script, 0o644)
        with open(self.kwin.log, "rb") as log:
            start = len(log.read())
        self.session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", script, name)
        self.session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start")
        deadline = time.monotonic() + 10
        while True:
            with open(self.kwin.log, "rb") as log:
                text = log.read()[start:].decode(errors="replace")
            if marker in text:
                break
            if time.monotonic() > deadline:
                raise Failure(f"kwin ran no script {name}:\n{self.kwin.log_tail()}")
            time.sleep(0.05)
        self.session.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", name)
        return [line.split("js: ", 1)[1] for line in text.splitlines() if "js: " in line and marker not in line]

    def titles(self, pid):
        return [line[len("WINDOW "):] for line in self.run(pid, 'print("WINDOW " + w.caption);')
                if line.startswith("WINDOW ")]

    def close(self, pid, title):
        self.run(pid, f"if (w.caption == {json.dumps(title)}) w.closeWindow();")


def end_kde_sharing(session, backend):
    """What the user's "End" in the tray's menu of a sharing does: the
    portal's status item (one per session, on a connection of its own)
    exports that menu through dbusmenu, which the tray shows; clicking an
    entry is an Event call. With no tray here, the items are found among
    the portal backend's connections."""
    bus = ("org.freedesktop.DBus", "/org/freedesktop/DBus")
    names = session.call(*bus, "org.freedesktop.DBus.ListNames")
    ended = 0
    for name in re.findall(r"'(:[0-9.]+)'", names):
        pid = session.call(*bus, "org.freedesktop.DBus.GetConnectionUnixProcessID", name, check=False)
        if pid != f"(uint32 {backend.popen.pid},)":
            continue
        if "org.kde.StatusNotifierItem" not in session.call(name, "/StatusNotifierItem",
                                                            "org.freedesktop.DBus.Introspectable.Introspect",
                                                            check=False):
            continue
        menu = session.call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                            "org.kde.StatusNotifierItem", "Menu")
        path = re.search(r"objectpath '([^']+)'", menu).group(1)
        layout = session.call(name, path, "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
        for item in re.findall(r"\((\d+), \{[^()]*?'label': <'End'>", layout):
            session.call(name, path, "com.canonical.dbusmenu.Event", "--", item, "clicked", "<0>", "0")
            ended += 1
    if not ended:
        raise Failure(f"no status item offers End: {names}")


def kde_environment():
    """Plasma's major version and the session's environment for it. KWin 6
    finds the desktop file that grants its portal the restricted interfaces
    through KSycoca, which reads the menu named by XDG_MENU_PREFIX."""
    major = package_major("kwin-wayland")
    env = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": str(major), "KDE_FULL_SESSION": "true"}
    if major >= 6:
        env["XDG_MENU_PREFIX"] = "plasma-"
    # Mesa's software rendering, where the machine (the test's VM) asks for it.
    env.update({name: os.environ[name] for name in ("GBM_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_SOFTWARE")
                if name in os.environ})
    return major, env


def kde_in_vm(receiver_program):
    """KWin 6 screencasts only when it composites with OpenGL, which it takes
    only from a DRM node: without one here, this same table runs in the
    system test's virtual machine, on a virtio GPU with software rendering."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(receiver_program)))
    here = os.path.dirname(os.path.abspath(__file__))
    script = os.path.join(os.path.dirname(here), "system", "run-vm-system-test.sh")
    print(f"note KDE: no DRM node here for KWin 6's OpenGL: running in the virtual machine ({script})", flush=True)
    return subprocess.run([script, build, "kde"]).returncode


def kde(receiver_program, driver_program):
    if not shutil.which("kwin_wayland") or not os.path.exists(KDE_BACKEND):
        raise Skip("kwin_wayland or xdg-desktop-portal-kde is not installed (scripts/install-deps.sh installs them)")
    major, env = kde_environment()
    if major >= 6 and not glob.glob("/dev/dri/renderD*"):
        return kde_in_vm(receiver_program)
    report = Report("KDE")
    # Plasma 6 asks host programs too, and offers to remember the answer.
    asks = major >= 6

    def answer():
        if asks:
            session.answer_dialog("share", "xdg-desktop-portal-kde")

    with desktop_run(report, "kde", env) as session:
        kwin = start_service(session, "kwin_wayland",
                             [runnable_kwin(session), "--virtual", "--width", "1280", "--height", "800",
                              "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--socket", "wayland-0"],
                             "org.kde.KWin", KWinCursor.ENV, wayland=True)
        cursor = KWinCursor(session, kwin)
        # Its desktop file grants it kwin's fake-input and screencast by this path.
        backend = start_service(session, "xdg-desktop-portal-kde", [KDE_BACKEND],
                                "org.freedesktop.impl.portal.desktop.kde",
                                {"QT_QPA_PLATFORM": "wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        session.start_front_end("kde.portal")
        window, size = session.start_window()
        pointer = Pointer(window)
        primary = (0, 0, size[0], size[1])

        receiver = session.user_copy(receiver_program)
        if asks:
            consent_cases(session, report, receiver, "xdg-desktop-portal-kde", [("cancel", DENIED), ("share", ALLOWED)])
            remembered_consent_cases(session, report, receiver, "xdg-desktop-portal-kde", "share")
        else:
            # A program started from a terminal (no app id): Plasma 5.27 asks nobody.
            consent_cases(session, report, receiver, "xdg-desktop-portal-kde", [(None, ALLOWED)])

        cgroup, why = app_cgroup(session)
        if cgroup is None:
            report.skip("consent dialog for an app id", why)
        else:
            session.app_cgroup = cgroup
            try:
                consent_cases(session, report, receiver, "xdg-desktop-portal-kde",
                              [("cancel", DENIED), ("share", ALLOWED)])
            finally:
                session.app_cgroup = None
                os.rmdir(cgroup)  # empty again: each receiver was stopped

        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        answer()
        driver.wait_state("granted")
        pointer_cases(session, report, driver, pointer, primary, lambda: wheel_notch("kde", major),
                      compositor=cursor.wait_at)

        def wait_at(point):
            pointer.wait_at(point, "motion")
            cursor.wait_at(point)
        recovery_case(report, driver, primary, lambda: end_kde_sharing(session, backend), answer, wait_at)
        layout_case(report, session, driver_program, screen_list([primary]),
                    "without Qt screens the devices span kwin's output")
        windows = KWinWindows(session, kwin)
        window_cases(session, report, receiver, windows.titles, windows.close)
    kde_two_monitors(driver_program, report, env, asks)
    return report


def kde_primary(session):
    """Makes the KWin output at a monitor's place primary (its priority 1),
    as Plasma's display settings do, through kscreen-doctor on KWin's own
    output management protocol."""
    # Its Wayland backend reaches KWin only through Qt's Wayland connection.
    env = {"QT_QPA_PLATFORM": "wayland"}

    def doctor(*arguments):
        try:
            done = session.run(["kscreen-doctor", *arguments], env)
        except subprocess.TimeoutExpired as late:
            raise Failure(f"kscreen-doctor {' '.join(arguments)} gave no answer: {(late.stderr or b'')[-400:]}")
        if done.returncode != 0:
            raise Failure(f"kscreen-doctor {' '.join(arguments)}: {done.stderr.strip()[-400:]}")
        return done.stdout

    def outputs():
        return json.loads(doctor("--json"))["outputs"]

    def make(main):
        name = next((output["name"] for output in outputs()
                     if (output["pos"]["x"], output["pos"]["y"]) == (main[0], main[1])), None)
        if name is None:
            raise Failure(f"KWin has no output at {main[0]},{main[1]}")
        doctor(f"output.{name}.priority.1")
        deadline = time.monotonic() + 10
        while next(output["priority"] for output in outputs() if output["name"] == name) != 1:
            if time.monotonic() > deadline:
                raise Failure(f"KWin did not make {name} primary")
            time.sleep(0.1)
    return make


def kde_two_monitors(driver_program, report, env, asks):
    """kwin with two monitors (kwin --virtual makes them all one size): the
    primary's centre and edges, read from KWin itself. Plasma 5.27's portal
    puts every absolute point on the last monitor it shared."""
    with desktop_run(report, "kde-two-monitors", env) as session:
        kwin = start_service(session, "kwin_wayland",
                             [runnable_kwin(session), "--virtual", "--width", "1280", "--height", "800",
                              "--output-count", "2", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                              "--socket", "wayland-0"],
                             "org.kde.KWin", KWinCursor.ENV, wayland=True)
        cursor = KWinCursor(session, kwin)
        start_service(session, "xdg-desktop-portal-kde", [KDE_BACKEND], "org.freedesktop.impl.portal.desktop.kde",
                      {"QT_QPA_PLATFORM": "wayland", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        session.start_front_end("kde.portal")
        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        if asks:
            session.answer_dialog("share", "xdg-desktop-portal-kde")
        driver.wait_state("granted")
        primary = (0, 0, 1280, 800)
        for name, left in (("two monitors: aim at the centre lands at the primary's centre", 0),
                           ("two monitors: aim 5 degrees right lands where the projection says", -500)):
            def check(left=left):
                point = driver.project(left, 0, primary)
                driver.command(f"aim {left} 0 300")
                driver.command("idle")
                cursor.wait_at(point)
                return " ".join(driver.command("displays"))
            report.case(name, check)

        def wait_at(point):
            cursor.wait_at(point)
            return cursor.position
        second_primary_cases(report, driver, [primary, (1280, 0, 1280, 800)], wait_at, kde_primary(session))
        if not asks:
            return
        edge_cases(report, driver, [primary, (1280, 0, 1280, 800)], wait_at, "two monitors")

        def across_barrier():
            # From the primary's right edge into the second monitor: KWin's
            # edge barrier keeps part of the move. A click then lands where
            # KWin put the pointer, not where the move alone would have.
            near_edge = driver.project(-1500, 0, primary)
            driver.command("aim -1500 0 300")
            driver.command("idle")
            cursor.wait_at(near_edge)
            driver.command("move 300 0")
            settled = cursor.wait_for(lambda where: where[0] > primary[2], "the second monitor")
            driver.script("mark now", "click left now", "move 0 10")
            # The next relative move shows where the click left the pointer.
            after = cursor.wait_for(lambda where: where[1] != settled[1], "the move after the click")
            if after != (settled[0], settled[1] + 10):
                raise Failure(f"after the click at {settled}, a move of (0,+10) ended at {after}")
            return f"after +300 from {near_edge[0]:.0f}: {settled[0]:.0f},{settled[1]:.0f}"
        report.case("a relative move across KWin's edge barrier: a click lands where KWin put the pointer",
                    across_barrier)


SWAY_CONFIG = """output HEADLESS-1 resolution 1280x800 position 0 0
# A second monitor of another size, right of the first, made once sway runs.
output HEADLESS-2 resolution 1024x768 position 1280 0
# libinput accelerates our relative device as it does the user's mouse (see
# PointerPlatform.h); a flat profile shows the motion as it was sent.
input type:pointer accel_profile flat
"""
SWAY_DEVICES = {"Tavrin Receiver pointer", "Tavrin Receiver absolute pointer"}


def sway_inputs(session):
    result = subprocess.run(["swaymsg", "-t", "get_inputs", "-r"], env=session.env, capture_output=True, text=True)
    return {device["name"] for device in json.loads(result.stdout)} if result.returncode == 0 else set()


def sway_outputs(session):
    result = subprocess.run(["swaymsg", "-t", "get_outputs", "-r"], env=session.env, capture_output=True, text=True)
    if result.returncode != 0:
        return []
    return [tuple(output["rect"][key] for key in ("x", "y", "width", "height")) for output in json.loads(result.stdout)
            if output.get("active", True)]


def sway(receiver_program, driver_program):
    """sway on libinput, run by the system test inside its virtual machine:
    our uinput devices reach its cursor through udev and libinput, as on a
    wlroots desktop, with two monitors of different sizes. The machine's part (udevd, seatd, /dev/uinput for the
    user) is the guest's, in tests/system/guest-sway.sh. sway tells no
    client where its cursor is (its IPC neither), so the window alone reads
    it back."""
    for program in ("sway", "swaymsg"):
        if not shutil.which(program):
            raise Skip(f"{program} is not installed (scripts/install-deps.sh installs it)")
    if not os.path.exists("/run/seatd.sock"):
        raise Skip("no seatd runs: sway runs in the system test's virtual machine (system_sway_in_vm)")
    report = Report("sway")
    with desktop_run(report, "sway", {"XDG_CURRENT_DESKTOP": "sway", "NO_AT_BRIDGE": "1"}, buses=False) as session:
        config = os.path.join(session.root, "sway.conf")
        with open(config, "w") as out:
            out.write(SWAY_CONFIG)
        session.env["SWAYSOCK"] = os.path.join(session.runtime, "sway.sock")
        compositor = session.start("sway", ["sway", "--config", config],
                                   {"WLR_BACKENDS": "headless,libinput", "WLR_LIBINPUT_NO_DEVICES": "1",
                                    "WLR_RENDERER": "pixman", "LIBSEAT_BACKEND": "seatd"})
        session.wait_for_file(session.env["SWAYSOCK"], compositor)
        session.env["WAYLAND_DISPLAY"] = next(name for name in sorted(os.listdir(session.runtime))
                                              if name.startswith("wayland-") and not name.endswith(".lock"))
        subprocess.run(["swaymsg", "create_output"], env=session.env, check=True, capture_output=True)
        monitors = [(0, 0, 1280, 800), (1280, 0, 1024, 768)]
        deadline = time.monotonic() + 30
        while sway_outputs(session) != monitors:
            if time.monotonic() > deadline:
                raise Failure(f"sway did not lay out its two monitors: {sway_outputs(session)}")
            time.sleep(0.1)
        window, size = session.start_window(90)
        pointer = Pointer(window)
        primary = (0, 0, size[0], size[1])
        if primary != monitors[0]:
            raise Failure(f"the window opened as {primary}, not fullscreen on the first monitor")

        def start_driver(name, mode, how):
            driver = Driver(session.start(name, [session.user_copy(driver_program), "--uinput"] + mode,
                                          {"QT_QPA_PLATFORM": "wayland"}, stdin=True))
            driver.process.send("start")
            screens = driver.process.read_until(lambda line: line.startswith("screens"), 60)[-1].split()[1:]
            driver.wait_state("granted", 60)

            def spans():
                # The projection only scales with the width: a wrong height shows in vertical aim alone.
                if screens != screen_list(monitors):
                    raise Failure(f"the devices span {screens or 'no display (so 1920x1080 is assumed)'}, "
                                  f"not sway's {screen_list(monitors)}, the first one first")
                return " ".join(screens)
            report.case(f"the absolute pointer spans the two monitors sway shows, {how}", spans)
            return driver

        def wait_for_devices(listed, extra=frozenset()):
            # libinput opens a new device some time after it appears (seconds
            # under emulation): what is posted before that is lost.
            deadline = time.monotonic() + 60
            while (SWAY_DEVICES | extra <= sway_inputs(session)) != listed:
                if time.monotonic() > deadline:
                    raise Failure(f"sway did not {'list' if listed else 'drop'} our devices within 60 s: "
                                  f"{sorted(sway_inputs(session))}")
                time.sleep(0.1)

        driver = start_driver("driver", [], "as Qt reports them")
        mouse = WheelMouse()
        try:
            wait_for_devices(True, {mouse.name})

            def notch():
                mouse.click(-1)
                return smooth_scroll(pointer, "the wheel mouse's scroll")["dy"]
            pointer_cases(session, report, driver, pointer, primary, notch)
        finally:
            mouse.close()
        session.stop(driver.process)

        # The headless receiver has no Qt screens: the layout is sway's outputs.
        wait_for_devices(False)
        driver = start_driver("driver-headless", ["--headless"], "without Qt screens")
        wait_for_devices(True)
        aim_cases(report, driver, pointer, primary, suffix=", without Qt screens")

        def monitor_changed():
            # Away from the centre first, so that only the events after the change can bring it back.
            driver.command("aim -500 0 300")
            driver.command("idle")
            pointer.wait_at(driver.project(-500, 0, primary), "motion")
            changed = [monitors[0], (1280, 0, 800, 600)]
            subprocess.run(["swaymsg", "output", "HEADLESS-2", "resolution", "800x600"], env=session.env,
                           check=True, capture_output=True)
            deadline = time.monotonic() + 30
            while True:
                driver.process.send("screens")
                spans = driver.process.read_until(lambda line: line.startswith("screens"), 10)[-1].split()[1:]
                if spans == screen_list(changed):
                    break
                if time.monotonic() > deadline:
                    raise Failure(f"the devices span {spans} after the change, not {screen_list(changed)}")
                time.sleep(0.1)
            driver.command("aim 0 0 40")  # a few samples only, at once
            pointer.wait_at(driver.project(0, 0, primary), "motion")
            driver.command("idle")
            return " ".join(spans)
        report.case("after a monitor changes size, the pointer moves from the first event, without Qt screens",
                    monitor_changed)
        session.stop(driver.process)

        # The receiver itself, as the user runs it on sway: no portal, so uinput.
        consent_cases(session, report, session.user_copy(receiver_program), None, [(None, ALLOWED)], "auto")
    return report


def main():
    desktop, receiver, driver = sys.argv[1:4]
    try:
        report = {"gnome": gnome, "kde": kde, "sway": sway}[desktop](os.path.abspath(receiver), os.path.abspath(driver))
    except Skip as skip:
        print(f"SKIPPED {desktop}: {skip}", flush=True)
        return 1 if NO_SKIPS else SKIP
    if isinstance(report, int):  # run elsewhere (the virtual machine), which said how it went
        return report
    if report.failed:
        print(f"{len(report.failed)} case(s) failed: {report.failed}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

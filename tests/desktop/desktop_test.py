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
import time

from desktop_session import SKIP, Failure, Session, Skip
from wheel_mouse import WheelMouse

DENIED = ("input: not allowed (The desktop did not allow this program to control the pointer. "
          "Choose Grant access to ask again.)")
SCREEN_ONLY = ("input: not allowed (The desktop shared the screen but not the pointer. Choose Grant access, "
               'then tick "Allow remote interaction" before Share.)')
ALLOWED = "input: allowed"

NOTCH = -20  # one crown step down, as the watch sends it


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


def pointer_cases(session, report, driver, pointer, primary, notch=lambda: 1.0, compositor=None):
    """The pointer script through the receiver's own pointer output. `notch`
    gives GTK's smooth delta for one notch of a mouse wheel down on this
    desktop (1.0 on GNOME and KDE)."""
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
        print(f"SKIPPED {report.desktop}: {name}: no Qt 6 Wayland plugin (qt6-wayland)", flush=True)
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


def two_monitors(receiver_program, driver_program, report):
    """gnome-shell with two monitors of different sizes, both shared: the
    portal lists their streams in no fixed order, the centre is the primary's."""
    with desktop_run(report, "gnome-shell", {"XDG_CURRENT_DESKTOP": "GNOME"}) as session:
        shell = start_service(session, "gnome-shell",
                              ["gnome-shell", "--headless", "--wayland", "--no-x11", "--unsafe-mode",
                               "--virtual-monitor", "1280x800", "--virtual-monitor", "1024x768"],
                              "org.gnome.Shell", wayland=True)
        # It starts in the overview, which would take the first click.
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
        session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval", "Main.overview.hide()")
        start_service(session, "xdg-desktop-portal-gnome", ["/usr/libexec/xdg-desktop-portal-gnome"],
                      "org.freedesktop.impl.portal.desktop.gnome")
        session.start_front_end("gnome.portal")

        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome", all_monitors=True)
        driver.wait_state("granted")

        centre = driver.project(0, 0, (0, 0, 1280, 800))

        primary = (0, 0, 1280, 800)
        centre = driver.project(0, 0, primary)

        def wait_at(point):
            # The shell reports whole pixels, cut towards zero.
            wanted = (int(point[0]), int(point[1]))
            deadline = time.monotonic() + 5
            where = shell_pointer(session)
            while where != wanted and time.monotonic() < deadline:
                time.sleep(0.05)
                where = shell_pointer(session)
            if where != wanted:
                raise Failure(f"the shell's pointer is at {where}, not {wanted}")

        def check():
            driver.command("aim 0 0 300")
            driver.command("idle")
            wait_at(centre)
            return " ".join(driver.command("displays"))
        report.case("two monitors: aim at the centre lands at the primary's centre", check)

        # What the user's "Stop sharing" in the shell's top bar does.
        recovery_case(report, driver, primary,
                      lambda: session.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Eval",
                                           "Main.panel.statusArea.screenSharing._stopSharing()"),
                      lambda: session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome",
                                                    all_monitors=True),
                      wait_at)
        layout_case(report, session, driver_program, screen_list([(0, 0, 1280, 800), (1280, 0, 1024, 768)]),
                    "two monitors: without Qt screens the devices span both, the primary first")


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
        consent_cases(session, report, receiver, "xdg-desktop-portal-gnome",
                      [("cancel", DENIED), ("share", SCREEN_ONLY), ("share-with-pointer", ALLOWED)])

        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
        session.answer_dialog("share-with-pointer", "xdg-desktop-portal-gnome")
        driver.wait_state("granted")
        pointer_cases(session, report, driver, pointer, primary)
    two_monitors(receiver_program, driver_program, report)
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


def kde(receiver_program, driver_program):
    if not shutil.which("kwin_wayland") or not os.path.exists(KDE_BACKEND):
        raise Skip("kwin_wayland or xdg-desktop-portal-kde is not installed (scripts/install-deps.sh installs them)")
    report = Report("KDE")
    with desktop_run(report, "kde", {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "5",
                                     "KDE_FULL_SESSION": "true"}) as session:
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
        # A program started from a terminal (no app id): Plasma 5.27 asks nobody.
        consent_cases(session, report, receiver, "xdg-desktop-portal-kde", [(None, ALLOWED)])

        cgroup, why = app_cgroup(session)
        if cgroup is None:
            print(f"SKIPPED KDE: consent dialog for an app id: {why}", flush=True)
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
        driver.wait_state("granted")
        pointer_cases(session, report, driver, pointer, primary, compositor=cursor.wait_at)

        def wait_at(point):
            pointer.wait_at(point, "motion")
            cursor.wait_at(point)
        # A host program: the new session is granted without a dialog.
        recovery_case(report, driver, primary, lambda: end_kde_sharing(session, backend), lambda: None, wait_at)
        layout_case(report, session, driver_program, screen_list([primary]),
                    "without Qt screens the devices span kwin's output")
    kde_two_monitors(driver_program, report)
    return report


def kde_two_monitors(driver_program, report):
    """kwin with two monitors (kwin --virtual makes them all one size): the
    primary's centre, read from KWin itself. Plasma 5.27's portal puts every
    absolute point on the last monitor it shared."""
    with desktop_run(report, "kde-two-monitors", {"XDG_CURRENT_DESKTOP": "KDE", "KDE_SESSION_VERSION": "5",
                                                  "KDE_FULL_SESSION": "true"}) as session:
        kwin = start_service(session, "kwin_wayland",
                             [runnable_kwin(session), "--virtual", "--width", "1280", "--height", "800",
                              "--output-count", "2", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                              "--socket", "wayland-0"],
                             "org.kde.KWin", KWinCursor.ENV, wayland=True)
        cursor = KWinCursor(session, kwin)
        start_service(session, "xdg-desktop-portal-kde", [KDE_BACKEND], "org.freedesktop.impl.portal.desktop.kde",
                      {"QT_QPA_PLATFORM": "wayland"})
        session.start_front_end("kde.portal")
        driver = Driver(session.start("driver", [session.user_copy(driver_program)], stdin=True))
        driver.process.send("start")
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
        return SKIP
    if report.failed:
        print(f"{len(report.failed)} case(s) failed: {report.failed}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

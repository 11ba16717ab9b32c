"""A headless desktop session started by a test as its own children.

Everything runs as an ordinary user (nobody, when the test runs as root),
as desktop users run it, with HOME and XDG_RUNTIME_DIR in the test's
temporary folder, on a private session bus (which starts only the
accessibility bus on demand) and a private system bus. Every process is
stopped by its process id when the session closes.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

SKIP = 77
NOBODY = 65534


class Skip(Exception):
    """The machine cannot run this desktop: the test reports SKIPPED with why."""


class Failure(Exception):
    pass


class Process:
    """A child with its standard output read line by line, with timeouts."""

    def __init__(self, name, argv, env, log, stdin=False):
        self.name = name
        self.log = log
        with open(log, "wb") as err:
            self.popen = subprocess.Popen(
                argv,
                env=env,
                stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=err,
                start_new_session=True,
            )
        self.buffer = b""
        self.lines = []
        # What it was sent ("> ") and printed, as the test read it, beside its log.
        self.output = open(log[: -len(".log")] + "-stdout.log", "w")

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.popen.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.popen.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        text = line.decode(errors="replace")
        self.lines.append(text)
        self.keep(text)
        return text

    def keep(self, text):
        if not self.output.closed:
            print(f"{time.monotonic():.3f} {text}", file=self.output, flush=True)

    def read_until(self, wanted, timeout):
        """Lines up to the first that `wanted` accepts; raises with them when none does."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            line = self.read_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                raise Failure(f"{self.name}: no wanted line within {timeout} s; saw {seen}; log:\n{self.log_tail()}")
            seen.append(line)
            if wanted(line):
                return seen

    def send(self, line):
        self.keep("> " + line)
        self.popen.stdin.write((line + "\n").encode())
        self.popen.stdin.flush()

    def running(self):
        return self.popen.poll() is None

    def log_tail(self, lines=15):
        try:
            with open(self.log, errors="replace") as text:
                return "".join(text.readlines()[-lines:])
        except OSError:
            return ""

    def stop(self):
        self.output.close()
        if self.popen.poll() is None:
            os.kill(self.popen.pid, signal.SIGTERM)
            try:
                self.popen.wait(timeout=3)
            except subprocess.TimeoutExpired:
                os.kill(self.popen.pid, signal.SIGKILL)
                self.popen.wait()


class Session:
    def __init__(self, desktop):
        self.desktop = desktop
        self.root = tempfile.mkdtemp(prefix=f"tavrin-desktop-{desktop}-")
        self.as_root = os.geteuid() == 0
        self.uid = NOBODY if self.as_root else os.geteuid()
        self.processes = []
        self.app_cgroup = None  # a cgroup to start programs in, named as an app's scope
        self.home = self.folder("home")
        self.runtime = self.folder("run")
        os.chmod(self.runtime, 0o700)
        self.env = {
            "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_SESSION_TYPE": "wayland",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "0",
            "GTK_A11Y": "atspi",
            "GSETTINGS_BACKEND": "memory",
        }
        if self.as_root:
            os.chmod(self.root, 0o755)
            for folder in (self.home, self.runtime):
                os.chown(folder, self.uid, self.uid)

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    def user_copy(self, program):
        """A copy of a program or script of the tree the ordinary user can run:
        the tree may lie in a home folder only its owner may enter."""
        if not self.as_root:
            return program
        copy = os.path.join(self.folder("bin"), os.path.basename(program))
        if not os.path.exists(copy):  # one copy, which may be running already
            shutil.copy2(program, copy)
        return copy

    def as_user(self, argv):
        if self.as_root:
            return ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}", "--clear-groups"] + list(argv)
        return list(argv)

    def run(self, argv, extra_env=None, timeout=20):
        """A short command of the session's user, to its end: its output."""
        return subprocess.run(self.as_user(argv), env=dict(self.env, **(extra_env or {})), capture_output=True,
                              text=True, timeout=timeout)

    def start(self, name, argv, extra_env=None, stdin=False):
        env = dict(self.env)
        env.update(extra_env or {})
        argv = self.as_user(argv)
        if self.app_cgroup:
            # Into the cgroup first (as root), then on as the user.
            argv = ["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', self.app_cgroup] + list(argv)
        process = Process(name, argv, env, os.path.join(self.root, name + ".log"), stdin)
        self.processes.append(process)
        return process

    def stop(self, process):
        process.stop()
        if process in self.processes:
            self.processes.remove(process)

    def close(self):
        for process in reversed(self.processes):
            process.stop()
        self.processes = []

    def keep_logs(self, target):
        """Leaves the logs where a failed run can be read."""
        os.makedirs(target, exist_ok=True)
        for entry in os.listdir(self.root):
            if entry.endswith(".log"):
                shutil.copy(os.path.join(self.root, entry), target)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    # Buses ---------------------------------------------------------------

    def bus_config(self, name, service_dir):
        path = os.path.join(self.root, name + ".conf")
        services = f"<servicedir>{service_dir}</servicedir>" if service_dir else ""
        with open(path, "w") as out:
            out.write(
                f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.runtime}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <!-- the test itself, as root, asks the bus too; the folder keeps others out -->
    <allow user="*"/>
  </policy>
</busconfig>
"""
            )
        return path

    def start_buses(self):
        # Only the accessibility bus and the portal's permission store are
        # started on demand: the other stock session services (document
        # portal, keyring, other portal backends) are not.
        services = self.folder("services")
        shutil.copy("/usr/share/dbus-1/services/org.a11y.Bus.service", services)
        # Where the portal keeps the grants it may restore (its restore tokens).
        store = "/usr/share/dbus-1/services/org.freedesktop.impl.portal.PermissionStore.service"
        if os.path.exists(store):
            shutil.copy(store, services)
        for name, service in (("bus", services), ("system-bus", None)):
            daemon = self.start(
                name,
                ["dbus-daemon", "--config-file=" + self.bus_config(name, service), "--nofork", "--print-address=1"],
            )
            address = daemon.read_line(10)
            if not address:
                raise Failure(f"{name}: dbus-daemon printed no address:\n{daemon.log_tail()}")
            key = "DBUS_SESSION_BUS_ADDRESS" if name == "bus" else "DBUS_SYSTEM_BUS_ADDRESS"
            self.env[key] = address

    def wait_for_name(self, name, owner, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not owner.running():
                raise Failure(f"{owner.name} ended before {name} appeared:\n{owner.log_tail()}")
            if self.name_has_owner(name):
                return
            # gdbus wait returns as soon as the name appears.
            subprocess.run(
                ["gdbus", "wait", "--session", "--timeout", "1", name],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            )
        raise Failure(f"{name} did not appear within {timeout} s:\n{owner.log_tail()}")

    def name_has_owner(self, name):
        result = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           name, check=False)
        return "true" in result

    def call(self, destination, path, method, *arguments, check=True):
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method", method]
            + [str(argument) for argument in arguments],
            env=self.env, capture_output=True, text=True,
        )
        if check and result.returncode != 0:
            raise Failure(f"{method}: {result.stderr.strip()}")
        return result.stdout.strip()

    def wait_for_file(self, path, owner, timeout=30):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if not owner.running():
                raise Failure(f"{owner.name} ended before {path} appeared:\n{owner.log_tail()}")
            if time.monotonic() > deadline:
                raise Failure(f"{path} did not appear within {timeout} s:\n{owner.log_tail()}")
            time.sleep(0.02)

    # Portals and readback --------------------------------------------------

    def start_front_end(self, portal_file):
        portals = self.folder("portals")
        shutil.copy(os.path.join("/usr/share/xdg-desktop-portal/portals", portal_file), portals)
        self.env["XDG_DESKTOP_PORTAL_DIR"] = portals
        front_end = self.start("xdg-desktop-portal", ["/usr/libexec/xdg-desktop-portal", "--verbose"])
        self.wait_for_name("org.freedesktop.portal.Desktop", front_end)
        return front_end

    def start_window(self, timeout=40):
        here = os.path.dirname(os.path.abspath(__file__))
        script = self.user_copy(os.path.join(here, "pointer_window.py"))
        window = self.start("pointer-window", ["/usr/bin/python3", script], {"GDK_BACKEND": "wayland"})
        lines = window.read_until(lambda line: json.loads(line).get("ev") == "ready", timeout)
        ready = json.loads(lines[-1])
        return window, (ready["width"], ready["height"])

    def answer_dialog(self, answer, application, all_monitors=False):
        here = os.path.dirname(os.path.abspath(__file__))
        argv = ["/usr/bin/python3", self.user_copy(os.path.join(here, "consent_dialog.py")), answer, application, "30"]
        if all_monitors:
            argv.append("--all-monitors")
        acceptor = self.start("consent-dialog", argv)
        line = acceptor.read_line(40)
        acceptor.popen.wait(timeout=10)
        self.processes.remove(acceptor)
        if line != f"answered {answer}":
            raise Failure(f"the consent dialog was not answered: {line}\n{acceptor.log_tail()}")

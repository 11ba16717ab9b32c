"""Prints run-all.sh's one table from the benchmark programs' output.

Usage: print-table.py WORKDIR IDLE_SECONDS
"""
import json
import re
import sys
from pathlib import Path

work = Path(sys.argv[1])
idle_seconds = sys.argv[2]


def load(name):
    """Benchmark entries by name: the median of repetitions when there are some."""
    path = work / name
    if not path.exists() or path.stat().st_size == 0:
        return {}
    entries = {}
    for entry in json.loads(path.read_text()).get("benchmarks", []):
        name = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                entries[name] = entry
        elif name not in entries or entries[name].get("run_type") != "aggregate":
            entries[name] = entry
    return entries


def value(entries, name, key):
    entry = entries.get(name)
    if entry is None or entry.get("error_occurred"):
        return None
    return entry.get(key)


def ratio(a, b):
    return None if a is None or not b else a / b


def show(number, digits=2):
    return "-" if number is None else f"{number:.{digits}f}"


rows = []


def row(what, ours, unit, against, ratio_value, target="", digits=1):
    rows.append((what, f"{show(ours, digits)} {unit}".strip(), against, show(ratio_value), target))


protocol = load("protocol.json")
receiver = load("receiver.json")
pointer = load("pointer.json")
transport = load("transport.json")

for entries, label, name in ((protocol, "open, per packet", "BM_SessionAuthenticatorOpen"),
                             (receiver, "handleCommands, per packet (batch 1)", "BM_HandleCommands/1")):
    ours = value(entries, name, "cpu_time")
    floor = value(entries, "BM_TwoSha256Compressions", "cpu_time")
    hmac = value(entries, "BM_OneShotOpenSslHmac18Bytes", "cpu_time")
    row(label, ours, "ns", f"2 SHA-256 compressions {show(floor, 0)} ns", ratio(ours, floor))
    row(label, ours, "ns", f"one-shot OpenSSL HMAC {show(hmac, 0)} ns", ratio(ours, hmac), "<= 1 (open), <= 2 (hub)")

# The poster as the receiver runs it (real-time when rtkit grants it), and
# its thread left at normal priority. The p99 target holds on a loaded
# machine too.
moves = [next((n for n in pointer if n.startswith(f"BM_MoveLatency/sched:{s}")), None) for s in (2, 0)]
got = [re.sub(r"^poster_scheduling=", "", (pointer.get(m) or {}).get("label", "")) for m in moves]
for entries, name, label, targets in ((pointer, moves[0], f"post(move) -> X sees it, thread {got[0]}", ("<= 1.3", "<= 2")),
                                      (pointer, moves[1], f"post(move) -> X sees it, thread {got[1]}", ("<= 1.3", "<= 2"))):
    for pct, target in zip(("p50", "p99"), targets):
        ours = value(entries, name, f"ours_{pct}_us")
        bare = value(entries, name, f"bare_{pct}_us")
        row(f"{label}, {pct}", ours, "us", f"bare XTest {show(bare, 1)} us", ratio(ours, bare), target)


def to_screen(windows, busy):
    return next((n for n in transport if n.startswith(f"BM_CommandWriteToScreen/windows:{windows}/busy:{busy}/")), None)


def beside(label, name, key, other_name, other_key, other_label, targets=("", "")):
    """A p50 and a p99 row of one transport figure beside another."""
    for pct, target in zip(("p50", "p99"), targets):
        ours = value(transport, name, f"{key}_{pct}_us")
        other = value(transport, other_name, f"{other_key}_{pct}_us")
        row(f"{label}, {pct}", ours, "us", f"{other_label} {show(other, 1)} us", ratio(ours, other), target)


# Every GATT server's write crosses dbus-daemon: ours against the least one
# (libdbus, one thread, one XTest motion per write), alternately in one run
# and under the same load (0, 1 or 2 of the run's two cores kept busy); the
# floor itself beside a bare XTest motion, for scale. Then the same with the
# setup window open at 200 % and the status panel showing and counting every
# command, beside it closed (a run of its own).
targets = {0: ("<= 2", "<= 2"), 1: ("", ""), 2: ("<= 2", "<= 2")}
for busy in (0, 1, 2):
    write, windowed = to_screen(0, busy), to_screen(1, busy)
    label = f"WriteValue (stand-in) -> X sees it, {busy} core(s) busy"
    beside(f"{label}, ours vs the floor", write, "ours", write, "floor", "floor GATT server", targets[busy])
    beside(f"{label}, the floor", write, "floor", write, "bare", "bare XTest")
    beside(f"{label}, ours up to the hub's count", write, "hub", write, "ours", "the whole path")
    beside(f"{label}, windows open", windowed, "ours", write, "ours", "windows closed",
           ("", "" if busy == 1 else "<= 1.2"))
    beside(f"{label}, windows open, ours vs the floor", windowed, "ours", windowed, "floor", "floor GATT server")
    beside(f"{label}, windows open, ours up to the hub's count", windowed, "hub", windowed, "ours", "the whole path")

# Wayland: the poster through the desktop portal, against a bare notify call.
portal = load("portal.json")
portal_move = next((n for n in portal if n.startswith("BM_PortalMoveLatency")), None)
for pct, target in (("p50", ""), ("p99", "<= 2")):
    ours = value(portal, portal_move, f"ours_{pct}_us")
    bare = value(portal, portal_move, f"bare_{pct}_us")
    row(f"post(move) -> portal backend sees it, {pct}", ours, "us", f"bare notify call {show(bare, 1)} us",
        ratio(ours, bare), target)
# The same through libei (ConnectToEIS; the stand-in's libeis server), where
# the build has libei: against the notify path and a bare libei sender.
portal_eis = next((n for n in portal if n.startswith("BM_PortalEisMoveLatency")), None)
if portal_eis:
    for pct, target in (("p50", "<= 0.5 x notify"), ("p99", "<= 1.3 x bare libei")):
        ours = value(portal, portal_eis, f"ours_{pct}_us")
        bare = value(portal, portal_eis, f"bare_{pct}_us")
        notify = value(portal, portal_move, f"ours_{pct}_us")
        row(f"post(move) -> EIS sees it (libei), {pct}", ours, "us",
            f"notify path {show(notify, 1)} us ({show(ratio(ours, notify), 2)} x), bare libei {show(bare, 1)} us",
            ratio(ours, bare), target)

schedules = {0: "normal", 1: "nice (fallback)", 2: "rtkit"}
for sched in (2, 1, 0):
    for busy in (0, 1, 2):
        name = next((n for n in pointer if n.startswith(f"BM_TickJitter/busy:{busy}/sched:{sched}")), None)
        jitter = value(pointer, name, "dev_p99_us")
        got = (pointer.get(name) or {}).get("label", "")
        got = re.sub(r"^poster_scheduling=", "", got)
        # Without rtkit a raised nice level is a weight, not a bound: it counts
        # only against threads of the same autogroup (this session), and the
        # time-sharing scheduler promises no wake-up latency. The figure is
        # what autogroup scheduling allows, not one this program can hold.
        target = {2: "<= 1000 us (both busy)", 1: "none: what autogroup scheduling allows"}.get(sched, "") if busy == 2 else ""
        row(f"tick jitter p99, {busy} core(s) busy, asked {schedules[sched]}", jitter, "us", f"got: {got}", None,
            target, 0)

idle_poster = value(pointer, next((n for n in pointer if n.startswith("BM_IdleCpuPoster")), ""), "cpu_pct_procstat")
figures = {}
for line in (work / "receiver-idle.txt").read_text().splitlines() if (work / "receiver-idle.txt").exists() else []:
    key, _, rest = line.partition(" ")
    figures[key] = rest
idle_receiver = float(figures["receiver_idle_cpu_pct"]) if "receiver_idle_cpu_pct" in figures else None
row(f"idle CPU, whole receiver over {idle_seconds} s", idle_receiver, "% of a core", "", None, "<= 0.05 %", 4)
row(f"idle CPU, poster alone over {idle_seconds} s", idle_poster, "% of a core", "", None, "", 4)
rss = figures.get("receiver_rss_start_kb")
row("RSS, whole receiver after start-up", float(rss) / 1024 if rss else None, "MB", "", None)
memory = (work / "memory.txt").read_text() if (work / "memory.txt").exists() else ""
for label, pattern in (("after start-up", r"after start-up:.*?VmRSS:\s+(\d+)"),
                       ("after 100 000 packets", r"after 100000 packets:.*?VmRSS:\s+(\d+)")):
    found = re.search(pattern, memory)
    row(f"RSS, hub + X11 poster {label}", int(found.group(1)) / 1024 if found else None, "MB", "", None)

headers = ("figure", "ours", "measured beside", "ratio", "target")
widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(5)]
for line in (headers, tuple("-" * w for w in widths)) + tuple(rows):
    print("  ".join(str(cell).ljust(widths[i]) for i, cell in enumerate(line)).rstrip())
print()
print((work / "load").read_text().strip().replace("\n", "; "))
if "receiver_scheduling" in figures:
    print("receiver:", figures["receiver_scheduling"])
# What the command write benchmark's receiver threads were granted.
written = to_screen(0, 0)
if written and transport.get(written, {}).get("label"):
    print("WriteValue rows:", transport[written]["label"])
missing = [r[0] for r in rows if r[1].startswith("-")]
if missing:
    print("no figure for: " + "; ".join(missing), file=sys.stderr)
    sys.exit(1)

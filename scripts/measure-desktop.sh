#!/usr/bin/env bash
# Measures the desktop receiver by hand on a private Xvfb with a tray host
# (trayer) and a private session bus: time from start to a docked tray icon,
# resident memory with no window open, idle CPU over 60 s, then resident
# memory with the status panel open and after it was closed again. Run after
# building the default preset; prints the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

receiver=$PWD/build/default/src/app/tavrin-receiver
# As root (a CI machine), the receiver starts only when told it may.
options=()
[[ $(id -u) -eq 0 ]] && options=(--allow-root)
work=$(mktemp -d)
display=:$((200 + RANDOM % 100))
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp & pids+=($!)
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 120 --height 24 & pids+=($!)
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile | { read -r a; read -r p; echo "$a $p"; })
pids+=("${bus#* }")
for _ in $(seq 50); do DISPLAY=$display xwininfo -root -tree | grep -q '"panel" "trayer"' && break; sleep 0.1; done

# Setup already done, so no window opens at start: only the tray icon.
mkdir -p "$work/config/tavrin"
printf '[General]\nsetupCompleted=true\nsetupStep=3\n' > "$work/config/tavrin/tavrin-receiver.conf"

docked() { DISPLAY=$display xwininfo -root -tree | grep -A8 '"panel" "trayer"' | grep -q '"tavrin-receiver"'; }
start=$(date +%s%N)
HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work \
  DISPLAY=$display DBUS_SESSION_BUS_ADDRESS=${bus% *} "$receiver" "${options[@]}" >"$work/out.log" 2>&1 & app=$!
pids+=("$app")
until docked; do sleep 0.005; done
end=$(date +%s%N)
echo "start-up to docked tray icon: $(((end - start) / 1000000)) ms"

sleep 2
echo "resident memory, no window open: $(awk '/VmRSS/ {print $2 / 1024 " MB"}' /proc/$app/status)"

ticks() { awk '{print $14 + $15}' /proc/$app/stat; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep 60
after=$(ticks)
awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "idle CPU over 60 s: %.3f %% of one core (%d ticks)\n", 100 * t / hz / 60, t }'

# A second launch shows the status panel; then it is closed as a window
# manager would (WM_DELETE_WINDOW).
HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work DISPLAY=$display \
  DBUS_SESSION_BUS_ADDRESS=${bus% *} "$receiver" "${options[@]}" >/dev/null 2>&1
panel_window() { DISPLAY=$display xwininfo -root -tree | grep '"tavrin-receiver"' | grep ' 340x[0-9]*+' | awk '{print $1}'; }
for _ in $(seq 200); do [[ -n $(panel_window) ]] && break; sleep 0.05; done
sleep 2
echo "resident memory, status panel open: $(awk '/VmRSS/ {print $2 / 1024 " MB"}' /proc/$app/status)"
DISPLAY=$display python3 - "$(panel_window)" <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Message(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", Message), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1], 16)
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, e.xclient.window, 0, 0, ctypes.byref(e))
x.XFlush(d)
PY
for _ in $(seq 200); do [[ -z $(panel_window) ]] && break; sleep 0.05; done
sleep 2
echo "resident memory, status panel closed again: $(awk '/VmRSS/ {print $2 / 1024 " MB"}' /proc/$app/status)"

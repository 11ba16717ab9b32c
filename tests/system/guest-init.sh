#!/bin/bash
# PID 1 of the system test's virtual machine (after the initramfs switched
# into an overlay of the host's root). Runs a real bluetoothd with two
# virtual LE controllers, Xvfb, the headless receiver on hci0 and
# tavrin-watch on hci1, and writes what happened to /out; then powers off.
# Every wait is bounded; the host decides pass or fail from /out.
OUT=/out
# shellcheck source=/dev/null
. $OUT/config.sh   # RECEIVER WATCH RECORDER UINPUT_CHECK KEY_MONITOR_TESTS POINTER_SERVICE SERVICE_CHECK LOGIND_STAND_IN PACKAGING UINPUT_BENCH DRIVER DESKTOP_TEST MODE GUEST_TIMEOUT
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8
W=/tmp/systest
PIDS=()
# shellcheck source=guest-lib.sh
. "$(dirname "$0")/guest-lib.sh"
finish() {
  say "finishing (failed=$FAILED)"
  PIDS+=($BLUETOOTHD $RECEIVER_PID)
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait_pid_gone "$p" 5; done
  cp -a $W/*.log $OUT/ 2>/dev/null
  echo "$FAILED" > $OUT/guest.rc
  sync
  echo o > /proc/sysrq-trigger
  sleep 60
}
die() { step "$1" fail "${2:-}"; finish; }

controllers() { btmgmt info 2>/dev/null | grep -c '^hci[0-9]:'; }
controllers_up() { (($(controllers) >= 2)); }
adapters_up() { (($(adapters) >= 2)); }
adapters() {  # as bluetoothd publishes them
  dbus-send --system --print-reply --reply-timeout=5000 --dest=org.bluez / \
    org.freedesktop.DBus.ObjectManager.GetManagedObjects 2>/dev/null | grep -c '"org.bluez.Adapter1"'
}

( sleep "$GUEST_TIMEOUT"; echo "[guest] WATCHDOG after ${GUEST_TIMEOUT}s"; cp -a $W/*.log $OUT/ 2>/dev/null
  echo watchdog > $OUT/guest.rc; sync; echo o > /proc/sysrq-trigger ) &

say "up, kernel $(uname -r)"
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /var/lib/bluetooth /dev/pts /dev/shm $W
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /var/lib/bluetooth
mount -t tmpfs tmpfs $W
ln -sf /proc/self/fd /dev/fd  # devtmpfs has none; process substitution needs it
: > $OUT/steps.txt

if [ "$MODE" = uinput ] || [ "$MODE" = sway ] || [ "$MODE" = kde ]; then
  # shellcheck source=guest-uinput.sh
  . "$(dirname "$0")/guest-$MODE.sh"
  finish
fi

for m in bluetooth hci_vhci; do modprobe $m || die modules "modprobe $m"; done

# The controllers come first and alone: under emulation one can miss its
# reset while the guest is busy, so it is started again.
reset_failures() { dmesg | grep -c 'Opcode 0x0c03 failed'; }
up_or_failed() { controllers_up || (($(reset_failures) > FAILURES_BEFORE)); }
for try in 1 2 3 4; do
  FAILURES_BEFORE=$(reset_failures)
  btvirt -L -l2 > $W/btvirt.log 2>&1 &
  BTVIRT=$!
  POLL=0.5 wait_for 20 up_or_failed && controllers_up && break
  say "btvirt try $try: controllers not both up"
  kill $BTVIRT; wait_pid_gone $BTVIRT 5
done
controllers_up || die controllers
PIDS+=($BTVIRT)

dbus-daemon --system --fork --print-pid > /run/dbus-daemon.pid || die dbus
PIDS+=($(cat /run/dbus-daemon.pid))
# One ATT channel: enhanced ATT between two BlueZ ends can stall a reconnection.
sed 's/^#Channels = 3/Channels = 1/' /etc/bluetooth/main.conf > /run/bt-main.conf
start_bluetoothd() {
  /usr/sbin/bluetoothd -n -f /run/bt-main.conf >> $W/bluetoothd.log 2>&1 &
  BLUETOOTHD=$!
  POLL=0.5 wait_for 60 adapters_up
}
start_bluetoothd || die bluetoothd
step stack pass "bluetoothd with 2 controllers"

Xvfb :1 -screen 0 1280x800x24 -nolisten tcp -noreset > $W/xvfb.log 2>&1 &
PIDS+=($!)
"$RECORDER" :1 > $W/pointer.log 2> $W/recorder.log &
RECORDER_PID=$!
PIDS+=($RECORDER_PID)
wait_for 30 log_has $W/pointer.log start || die display

# The receiver: own home (the owner-only file store, no session bus), its
# commands through a FIFO held open here. The guest has only root, so it is
# told that root is meant.
mkfifo $W/rx.in
exec 3<> $W/rx.in
RUN=0
start_receiver() {
  RUN=$((RUN + 1))
  RXLOG=$W/receiver-$RUN.log
  env -u DBUS_SESSION_BUS_ADDRESS HOME=/tmp/rx-home DISPLAY=:1 "$RECEIVER" --headless --allow-root <&3 \
    > >(stamp_lines > $RXLOG) 2>&1 &
  RECEIVER_PID=$!
  wait_for 60 log_has $RXLOG "status: Waiting for watch"
}
mkdir -p /tmp/rx-home /tmp/watch-home
start_receiver || die receiver-start "$(tail -3 $RXLOG)"
step receiver-start pass

watch() {  # watch LOGNAME ARGS...: tavrin-watch on hci1, bounded
  local name=$1; shift
  env -u DBUS_SESSION_BUS_ADDRESS HOME=/tmp/watch-home timeout 180 "$WATCH" --adapter hci1 "$@" > $W/watch-$name.log 2>&1
}
pairing_code() { grep -o 'pairing code: [0-9]\{6\}' "$RXLOG" | tail -1 | grep -o '[0-9]\{6\}'; }
new_code() {  # waits for a code line beyond $1 lines
  wait_for 10 more_than "$RXLOG" 'pairing code:' "$1"
}
# What the receiver said of its store and of the last pairing: a wrong code
# ("Pairing failed") reads apart from a store that would not save.
receiver_said() { grep -E 'credential_store=|status: (Pairing|Wrong code)' "$RXLOG" | sed -n '1p;$p' | tr '\n' ' '; }

# ---- pairing with the code the receiver shows
echo pair >&3
new_code 0 || die pair "no code shown"
CODE=$(pairing_code)
if watch pair pair "$CODE" && wait_for 10 log_has $RXLOG "Pairing complete"; then step pair pass
else die pair "$(tail -3 $W/watch-pair.log) | receiver: $(receiver_said)"; fi

# ---- control: reconnect, session, arm, moves, burst, replayed packet, aim, click, drag, scroll, disarm
if watch control control --moves 240 --pace-ms 25 --burst 400 --replay-packet; then step control pass
else step control fail "$(tail -3 $W/watch-control.log)"; fi
# The last word on control, after the run: disarmed.
control_status() { grep 'control: ' "$1" | tail -1 | grep -q 'control: disarmed'; }
wait_for 5 control_status $RXLOG && step disarmed pass || step disarmed fail "$(tail -1 $RXLOG)"

# ---- fault: the link drops in the middle of a drag
if watch drop control --moves 4 --fault drop-mid-drag; then step drop-mid-drag pass
else step drop-mid-drag fail "$(tail -3 $W/watch-drop.log)"; fi

# ---- fault: the watch vanishes while armed (no disarm, link left up)
LINES=$(wc -l < $RXLOG)
if watch vanish control --moves 4 --fault vanish; then
  T_GONE=$(now)
  lapsed_since() { tail -n +$(($1 + 1)) $RXLOG > $W/after-vanish.txt; control_status $W/after-vanish.txt; }
  if wait_for 8 lapsed_since "$LINES"; then
    step vanish pass "gone at $T_GONE"
  else step vanish fail "control did not lapse: $(tail -1 $RXLOG)"; fi
else step vanish fail "$(tail -3 $W/watch-vanish.log)"; fi

# ---- bluetoothd restarts; the receiver advertises again and the watch comes back
ADS=$(count_in $RXLOG "status: Waiting for watch")
kill $BLUETOOTHD; wait_pid_gone $BLUETOOTHD 10
start_bluetoothd || die bluetoothd-restart
if wait_for 60 more_than $RXLOG 'status: Waiting for watch' "$ADS"; then
  step readvertise pass
  if watch restart control --moves 10; then step reconnect-after-restart pass
  else step reconnect-after-restart fail "$(tail -3 $W/watch-restart.log)"; fi
else step readvertise fail "$(tail -2 $RXLOG)"; fi

# ---- wrong codes: five failures lock pairing, also after a restart
for attempt in 1 2 3 4 5; do
  CODES=$(count_in $RXLOG 'pairing code:')
  echo pair >&3
  new_code "$CODES" || { step wrong-code-$attempt fail "no code"; break; }
  CODE=$(pairing_code)
  WRONG=$(( (10#${CODE:0:1} + 1) % 10 ))${CODE:1}
  # The watch may enter the code again until the fifth, which locks.
  if ((attempt < 5)); then SAID="status: Wrong code. $((5 - attempt)) attempt"; else SAID='status: Pairing locked'; fi
  BEFORE=$(count_in $RXLOG "$SAID")
  if watch wrong-$attempt pair "$WRONG"; then step wrong-code-$attempt fail "accepted"
  elif wait_for 5 more_than $RXLOG "$SAID" "$BEFORE"; then step wrong-code-$attempt pass
  else step wrong-code-$attempt fail "receiver: $(receiver_said)"; fi
done
echo pair >&3
wait_for 10 bash -c "tail -1 $RXLOG | grep -q 'Pairing locked'" && step locked pass || step locked fail "$(tail -1 $RXLOG)"
echo quit >&3
wait_pid_gone $RECEIVER_PID 15 || kill $RECEIVER_PID
start_receiver || die receiver-restart "$(tail -3 $RXLOG)"
echo pair >&3
if wait_for 10 log_has $RXLOG "Pairing locked" && ! log_has $RXLOG "pairing code:"; then step locked-after-restart pass
else step locked-after-restart fail "$(tail -2 $RXLOG)"; fi
echo quit >&3
wait_pid_gone $RECEIVER_PID 15

finish

#!/bin/bash
# Run by tavrin-vm-check.service in the package's virtual machine
# (systemd-vm-root.sh), under systemd as PID 1, from the result share:
# installs the package, checks that the system bus starts the pointer
# service through systemd, that alice's receivers (in her session at the
# seat, and her user unit) get their pointer devices and bob's (no seat) is
# refused, that a VT switch takes the devices away and back, then upgrades,
# removes and purges the package. Every wait is bounded; the host decides
# pass or fail from the share (analyze-uinput.py OUT package).
OUT=/mnt/share
# shellcheck source=/dev/null
. $OUT/config.sh   # GUEST_TIMEOUT
# shellcheck source=guest-lib.sh
. $OUT/guest-lib.sh
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8 SYSTEMD_PAGER= SYSTEMD_COLORS=0
W=/run/tavrin-check
A=$W/alice B=$W/bob
mkdir -p $A $B
chown alice: $A
chown bob: $B
: > $OUT/steps.txt

finish() {
  say "finishing (failed=$FAILED)"
  kill ${SESSION_PID:-} ${BOB_PID:-} ${DRIVER_PID:-} 2>/dev/null
  journalctl -b --no-pager -o short-monotonic > $OUT/journal.log 2>&1
  cp -a $A/*.out $A/*.log $B/*.log $W/*.log $OUT/ 2>/dev/null
  echo "$FAILED" > $OUT/guest.rc
  sync
  exit 0   # the unit powers the machine off
}
die() { step "$1" fail "${2:-}"; finish; }
( sleep "$GUEST_TIMEOUT"; echo "[guest] WATCHDOG after ${GUEST_TIMEOUT}s"
  journalctl -b --no-pager > $OUT/journal.log 2>&1; echo watchdog > $OUT/guest.rc; sync; echo o > /proc/sysrq-trigger ) &

ALICE=$(id -u alice)
devices() { grep -c '^N: Name="Tavrin Receiver' /proc/bus/input/devices; }
devices_are() { [ "$(devices)" = "$1" ]; }
# The event nodes' evdev capabilities and udev's view of them, for the host.
snapshot() {
  cp /proc/bus/input/devices "$OUT/devices-$1.txt"
  local node
  for node in /sys/class/input/event*; do
    grep -q '^Tavrin Receiver' "$node/device/name" 2>/dev/null || continue
    udevadm info --query=property "/dev/input/${node##*/}"
    echo
  done > "$OUT/udev-$1.txt"
}
alice_session() { loginctl show-user alice -p Display --value 2>/dev/null; }
alice_active_is() { [ "$(loginctl show-session "$(alice_session)" -p Active --value 2>/dev/null)" = "$1" ]; }
failed_units() {
  systemctl --failed --no-legend --plain 2>&1
  systemctl --user --machine=alice@ --failed --no-legend --plain 2>&1
}
no_failed_units() {
  local failed
  failed=$(failed_units)
  [ -z "$failed" ] && return 0
  echo "$failed" > "$W/failed-$1.log"
  return 1
}
unit_log() { journalctl -b --no-pager -o cat _UID="$ALICE" _SYSTEMD_USER_UNIT=tavrin-receiver.service; }
unit_log_has() { unit_log | grep -q -- "$1"; }
unit_pid() { systemctl --user --machine=alice@ show tavrin-receiver.service -p MainPID --value 2>/dev/null; }
run_as_alice() {  # run_as_alice NAME SCRIPT: in her session, through her runner
  printf '%s\n' "$2" > "$A/$1.job.new"
  chmod 644 "$A/$1.job.new"
  mv "$A/$1.job.new" "$A/$1.job"
}
# The receiver's latest word on its input.
receiver_line() { grep '^input:' "$1" 2>/dev/null | tail -n 1; }

say "up, systemd $(systemctl --version | head -1 | cut -d' ' -f2), kernel $(uname -r)"
wait_for 120 alice_active_is yes ||
  die seat "alice has no active session: $(loginctl list-sessions --no-legend | tr '\n' ';')"
SESSION=$(alice_session)
step seat pass "alice: session $SESSION, $(loginctl show-session "$SESSION" -p Seat -p VTNr -p Type -p Class | tr '\n' ' ')"
no_failed_units boot || step boot fail "failed before the package: $(tr '\n' ';' < $W/failed-boot.log)"

# Which of the package's folders are there before it, so purge must leave
# exactly those.
while read -r dir; do [ -d "$dir" ] && echo "$dir"; done < $OUT/package-dirs.txt > $W/dirs-before.log
if dpkg -i $OUT/tavrin-receiver.deb > $W/install.log 2>&1 && no_failed_units install; then
  step install pass "$(dpkg-query -W -f='${Version}' tavrin-receiver)"
else
  step install fail "$(tail -3 $W/install.log | tr '\n' ';') $(cat $W/failed-install.log 2>/dev/null | tr '\n' ';')"
fi

# ---- alice at the seat: a receiver started in her session. polkitd runs
# already on a desktop (its agent holds it): started here first, so that
# under emulation on two cores its start does not outlast the receiver's
# first question.
systemctl start polkit.service || step polkit fail "polkit.service would not start"
allowed() { grep -q '^input: allowed' "$1" 2>/dev/null; }
run_as_alice session 'echo $$ > /run/tavrin-check/alice/session.pid; exec /usr/bin/tavrin-receiver --headless </dev/null >/run/tavrin-check/alice/session.log 2>&1'
if wait_for 180 allowed $A/session.log; then
  SESSION_PID=$(cat $A/session.pid)
  step session-receiver pass "$(grep -m1 'pointer' $A/session.log)"
else
  die session-receiver "$(tail -n 5 $A/session.log $A/session.out 2>&1 | tr '\n' ';')"
fi
activated() {
  journalctl -b --no-pager -o cat | grep -q \
    "Activating via systemd: service name='dev.local.ostrel.TavrinReceiver.Pointer1' unit='tavrin-pointer-service.service'"
}
if wait_for 30 activated && [ "$(systemctl is-active tavrin-pointer-service.service)" = active ]; then
  step bus-activation pass "$(journalctl -b --no-pager -o cat | grep -m1 "Activating via systemd: service name='dev.local.ostrel")"
else
  step bus-activation fail "$(systemctl status --no-pager tavrin-pointer-service.service 2>&1 | head -3 | tr '\n' ';')"
fi
# The service started by the bus runs as its own user, without a capability.
service_pid=$(systemctl show -p MainPID --value tavrin-pointer-service.service)
service_user=$(ps -o user= -p "$service_pid" 2>/dev/null)
service_caps=$(awk '/^CapEff:/ {print $2}' "/proc/$service_pid/status" 2>/dev/null)
if [ "$service_user" = tavrin-pointer ] && [ "$service_caps" = 0000000000000000 ]; then
  step service-user pass "pid $service_pid as $service_user, CapEff $service_caps"
else
  step service-user fail "pid $service_pid as '${service_user}', CapEff '${service_caps}'"
fi
if wait_for 30 devices_are 2; then
  snapshot session
  step session-devices pass "$(devices) devices"
else
  snapshot session
  step session-devices fail "$(devices) devices, not 2"
fi

# ---- a VT switch takes the devices away, and switching back brings them
# at the next pointer event, from the same process. The receiver has no
# watch here to send one: the receiver's own pointer output, driven by
# desktop-pointer-driver beside it, does.
mkfifo -m 666 $A/driver.in
run_as_alice driver 'echo $$ > /run/tavrin-check/alice/driver.pid
exec /mnt/share/desktop-pointer-driver --uinput --headless </run/tavrin-check/alice/driver.in >/run/tavrin-check/alice/driver.log 2>&1'
exec 7<>$A/driver.in
echo start >&7
if wait_for 60 devices_are 4; then
  step driver pass "$(devices) devices: the receiver's and the driver's"
else
  step driver fail "$(devices) devices; $(tail -n 3 $A/driver.log | tr '\n' ';')"
fi
DRIVER_PID=$(cat $A/driver.pid)
chvt 2
if wait_for 30 alice_active_is no && wait_for 30 devices_are 0; then
  snapshot away
  step vt-away pass "alice's session inactive, no device"
else
  step vt-away fail "active: $(loginctl show-session "$SESSION" -p Active --value), $(devices) devices"
fi
chvt 1
wait_for 30 alice_active_is yes || step vt-back fail "alice's session stays inactive"
moved_back() { echo "move 3 3" >&7; devices_are 2; }
if POLL=1 wait_for 60 moved_back && kill -0 "$DRIVER_PID" 2>/dev/null &&
  kill -0 "$SESSION_PID" 2>/dev/null; then
  snapshot back
  step vt-back pass "the driver's devices again at its next move, same process ($DRIVER_PID); the receiver's wait for its next event"
else
  snapshot back
  step vt-back fail "$(devices) devices; $(tail -n 3 $A/driver.log | tr '\n' ';')"
fi
exec 7>&-
kill "$DRIVER_PID" 2>/dev/null
wait_for 20 gone "$DRIVER_PID"
# One receiver per user: the session's goes before her unit's starts.
kill "$SESSION_PID"
wait_for 20 gone "$SESSION_PID" && wait_for 20 devices_are 0 || step session-end fail "$(devices) devices after its end"

# ---- alice's user unit: in no session, polkit goes by her display session
run_as_alice unit 'systemctl --user start tavrin-receiver.service
systemd-analyze security --user --no-pager tavrin-receiver.service'
if wait_for 180 unit_log_has '^input: allowed' && wait_for 30 devices_are 2; then
  step user-unit pass "MainPID $(unit_pid), $(devices) devices"
else
  step user-unit fail "$(unit_log | grep -m3 'input:\|pointer\|running' | tr '\n' ';') $(devices) devices"
fi
snapshot unit
manager_log() {
  journalctl -b --no-pager -o cat _PID="$(systemctl show user@"$ALICE".service -p MainPID --value)" |
    grep 'tavrin-receiver.service' | grep -i 'not running as root\|unknown\|ignoring\|not supported'
}
if manager_log > $W/unit-settings.log; then
  step user-unit-settings fail "$(head -3 $W/unit-settings.log | tr '\n' ';')"
else
  step user-unit-settings pass "her manager took every setting of the unit without a word"
fi
# The running unit's own figure, held to the bound package-check.sh sets.
wait_for 60 test -e $A/unit.rc
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' $A/unit.out)
if [ -n "$exposure" ] && [ "${exposure/./}" -le 30 ]; then
  step user-unit-exposure pass "systemd-analyze security --user: $exposure (at most 3.0)"
else
  step user-unit-exposure fail "exposure '${exposure}': $(tail -n 2 $A/unit.out | tr '\n' ';')"
fi

# ---- bob, logged in but not at the seat, is refused with the reason; his
# receiver runs on, started in a session as a desktop's would be
cat > $B/run.sh <<'BOB'
echo $$ > /run/tavrin-check/bob/receiver.pid
exec /usr/bin/tavrin-receiver --headless </dev/null >/run/tavrin-check/bob/receiver.log 2>&1
BOB
chmod 755 $B/run.sh
machinectl shell bob@ /bin/bash /run/tavrin-check/bob/run.sh > $W/bob-shell.log 2>&1 &
refused() { grep -q '^input: not allowed (The pointer service refused: it makes a pointer only for the user logged in at the seat' "$1" 2>/dev/null; }
if wait_for 180 refused $B/receiver.log && devices_are 2; then
  BOB_PID=$(cat $B/receiver.pid)
  bob_session=$(cat /proc/"$BOB_PID"/sessionid)
  step second-user-refused pass "bob's session $bob_session $(loginctl show-session "$bob_session" -p Seat -p Class | tr '\n' ' '): $(receiver_line $B/receiver.log | cut -c1-90)…"
else
  step second-user-refused fail "$(receiver_line $B/receiver.log) $(tail -n 2 $W/bob-shell.log | tr '\n' ';') $(devices) devices"
fi
UNIT_PID=$(unit_pid)

# ---- upgrade: the unit's receiver restarts onto the new program; the
# session's is the user's, who is told
exe_of() { readlink "/proc/$1/exe" 2>/dev/null; }
if dpkg -i $OUT/tavrin-receiver-upgrade.deb > $W/upgrade.log 2>&1; then
  new_pid=$(unit_pid)
  if [ "$new_pid" != "$UNIT_PID" ] && [ "$new_pid" != 0 ] && [ "$(exe_of "$new_pid")" = /usr/bin/tavrin-receiver ] &&
    grep -q 'a receiver started in a desktop session still runs the old version' $W/upgrade.log &&
    [ "$(exe_of "$BOB_PID")" = "/usr/bin/tavrin-receiver (deleted)" ] && no_failed_units upgrade; then
    step upgrade pass "$(dpkg-query -W -f='${Version}' tavrin-receiver); unit MainPID $UNIT_PID -> $new_pid"
  else
    step upgrade fail "MainPID $UNIT_PID -> $new_pid ($(exe_of "$new_pid")); $(tr '\n' ';' < $W/upgrade.log) $(cat $W/failed-upgrade.log 2>/dev/null | tr '\n' ';')"
  fi
else
  step upgrade fail "dpkg: $(tail -3 $W/upgrade.log | tr '\n' ';')"
fi

# ---- remove: the unit stops (not failed), so does the pointer service
if dpkg -r tavrin-receiver > $W/remove.log 2>&1; then
  state=$(systemctl --user --machine=alice@ is-active tavrin-receiver.service 2>&1)
  service=$(systemctl is-active tavrin-pointer-service.service 2>&1)
  if [ "$state" = inactive ] && [ "$service" = inactive ] &&
    grep -q 'a receiver started in a desktop session still runs' $W/remove.log && devices_are 0 &&
    no_failed_units remove; then
    step remove pass "user unit $state, pointer service $service, no device"
  else
    step remove fail "user unit $state, pointer service $service, $(devices) devices; $(tr '\n' ';' < $W/remove.log) $(cat $W/failed-remove.log 2>/dev/null | tr '\n' ';')"
  fi
else
  step remove fail "dpkg: $(tail -3 $W/remove.log | tr '\n' ';')"
fi
kill "$BOB_PID" 2>/dev/null
wait_pid_gone "$BOB_PID" 10

# ---- purge: not a file left, only the folders that were there before
dpkg --purge tavrin-receiver > $W/purge.log 2>&1 || step purge fail "dpkg: $(tail -3 $W/purge.log | tr '\n' ';')"
while read -r file; do [ -e "$file" ] || [ -L "$file" ] && echo "$file"; done < $OUT/package-files.txt > $W/left-files.log
while read -r dir; do [ -d "$dir" ] && echo "$dir"; done < $OUT/package-dirs.txt > $W/dirs-after.log
if [ ! -s $W/left-files.log ] && cmp -s $W/dirs-before.log $W/dirs-after.log &&
  [ -z "$(dpkg-query -W -f='${Status}' tavrin-receiver 2>/dev/null)" ] && no_failed_units purge; then
  step purge pass "no file, $(wc -l < $W/dirs-after.log) folders as before"
else
  step purge fail "left: $(tr '\n' ' ' < $W/left-files.log) $(diff $W/dirs-before.log $W/dirs-after.log | grep '^[<>]' | tr '\n' ' ') $(cat $W/failed-purge.log 2>/dev/null | tr '\n' ';')"
fi
finish

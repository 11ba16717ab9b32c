# shellcheck shell=bash
# Sourced by the uinput and sway guest modes: the pointer service as the
# package sets it up, as its own user, on a system bus with the package's
# own bus policy and polkitd with the package's own action.
#
#   start_pointer_service USER IDLE_SECONDS [logind]
# Without logind no session here is active, so the action's default
# (allow_active) is met by nobody: the test's polkit rule stands in for "the
# user at the active seat", for USER alone. The service refuses a caller in
# no session: with "logind", a stand-in has USER at the seat (the uinput
# mode's check brings its own). Sets SERVICE_PID; a step says whether all
# came up.
name_owned() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" \
    2>/dev/null | grep -q 'boolean true'
}
start_pointer_service() {
  local user=$1 idle=$2 logind=${3:-}
  # Its own user, as the package makes it, whose group alone may write
  # /dev/uinput: by the package's udev rule where udevd runs, else by hand
  # as the rule says.
  echo "tavrin-pointer:x:61000:61000::/nonexistent:/usr/sbin/nologin" >> /etc/passwd
  echo "tavrin-pointer:x:61000:" >> /etc/group
  # And a member of input, as its unit's SupplementaryGroups= makes it: it
  # reads the keyboards for the receivers' Escape.
  sed -i -E 's/^(input:[^:]*:[0-9]+:)$/\1tavrin-pointer/; t; s/^(input:[^:]*:[0-9]+:.+)$/\1,tavrin-pointer/' /etc/group
  if [ -S /run/udev/control ]; then
    cp "$PACKAGING/tavrin-pointer-service.rules" /etc/udev/rules.d/60-tavrin-pointer-service.rules
    udevadm control --reload-rules && udevadm trigger --action=change --subsystem-match=misc --sysname-match=uinput &&
      udevadm settle --timeout=20 || die pointer-service "udev: the rule for /dev/uinput"
  else
    chgrp tavrin-pointer /dev/uinput && chmod 0660 /dev/uinput || die pointer-service "/dev/uinput for the service's group"
  fi
  [ "$(stat -c %G:%a /dev/uinput)" = tavrin-pointer:660 ] ||
    die pointer-service "/dev/uinput is $(stat -c %U:%G:%a /dev/uinput), not the service group's"
  cp "$PACKAGING/dev.local.ostrel.TavrinReceiver.Pointer1.conf" /usr/share/dbus-1/system.d/
  cp "$PACKAGING/dev.local.ostrel.TavrinReceiver.policy" /usr/share/polkit-1/actions/
  # The host's rules folders are polkitd's alone (0700): a VM started by an
  # ordinary user reads the host through 9p as that user and cannot list
  # them, so polkitd would find no rule at all. Folders of the guest's own.
  local rules
  for rules in /etc/polkit-1/rules.d /usr/share/polkit-1/rules.d; do
    mount -t tmpfs -o mode=0755 tmpfs "$rules" || die pointer-service "no folder of our own for $rules"
  done
  cat > /etc/polkit-1/rules.d/60-tavrin-system-test.rules <<RULE
polkit.addRule(function (action, subject) {
  if (action.id == "dev.local.ostrel.TavrinReceiver.pointer" && subject.user == "$user") {
    return polkit.Result.YES;
  }
});
RULE
  dbus-daemon --system --fork --print-pid > /run/dbus-daemon.pid || die pointer-service "no system bus"
  PIDS+=($(cat /run/dbus-daemon.pid))
  if [ "$logind" = logind ]; then
    "$LOGIND_STAND_IN" "$(id -u "$user")" > $W/logind-stand-in.log 2>&1 &
    PIDS+=($!)
    wait_for 20 name_owned org.freedesktop.login1 || die pointer-service "logind stand-in: $(tail -2 $W/logind-stand-in.log)"
  fi
  /usr/lib/polkit-1/polkitd --no-debug > $W/polkitd.log 2>&1 &
  PIDS+=($!)
  wait_for 20 name_owned org.freedesktop.PolicyKit1 || die pointer-service "polkitd: $(tail -2 $W/polkitd.log)"
  # The first question polkitd runs its rules for takes seconds in an
  # emulated guest on a busy machine, past the receiver's bound on a check
  # (a desktop's polkitd has long been asked by then): one now.
  pkcheck --action-id dev.local.ostrel.TavrinReceiver.pointer --process $$ > /dev/null 2>&1 || true
  # As its unit runs it: its own user, no capability, no new privileges.
  setpriv --reuid=tavrin-pointer --regid=tavrin-pointer --init-groups --no-new-privs --inh-caps=-all \
    --bounding-set=-all "$POINTER_SERVICE" --idle-exit-after "$idle" > $W/pointer-service.log 2>&1 &
  SERVICE_PID=$!
  PIDS+=($SERVICE_PID)
  wait_for 20 name_owned dev.local.ostrel.TavrinReceiver.Pointer1 ||
    die pointer-service "service: $(tail -2 $W/pointer-service.log)"
  local shadow=readable
  setpriv --reuid=tavrin-pointer --regid=tavrin-pointer --init-groups cat /etc/shadow > /dev/null 2>&1 || shadow=unreadable
  if [ "$(stat -c %U /proc/$SERVICE_PID)" = tavrin-pointer ] && [ $shadow = unreadable ]; then
    step pointer-service pass "bus, polkitd and the service up as tavrin-pointer (/etc/shadow $shadow), granting $user"
  else
    step pointer-service fail "the service runs as $(stat -c %U /proc/$SERVICE_PID), /etc/shadow $shadow to its user"
  fi
}

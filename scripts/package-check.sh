#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian and the desktop and
# AppStream validators, installs it on this machine and runs the installed
# receiver. Any packaging fault fails. Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

fail() { echo "package-check: $*" >&2; exit 1; }

rm -f "$build"/tavrin-receiver_*.deb
# Under a desktop user's umask (Debian's 0002), which must not reach the package.
(umask 0002 && cmake --build "$build" --target package)
debs=("$build"/tavrin-receiver_*.deb)
[[ -f ${debs[0]} && ${#debs[@]} -eq 1 ]] || fail "expected one tavrin-receiver_*.deb in $build"
deb=$(realpath "${debs[0]}")
echo "package-check: $deb"

# Errors fail; warnings are printed and listed in the packaging notes.
lintian --fail-on error --tag-display-limit 0 "$deb"

contents=$(dpkg-deb --contents "$deb")
# dpkg makes missing system folders as the package has them.
modes=$(awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x")' <<<"$contents")
[[ -z $modes ]] || fail "folders other than 0755 or files other than 0644 and 0755 in the package:
$modes"
for path in ./usr/bin/tavrin-receiver ./usr/bin/tavrin-watch \
  ./usr/share/applications/dev.local.ostrel.TavrinReceiver.desktop \
  ./etc/xdg/autostart/dev.local.ostrel.TavrinReceiver.desktop \
  ./usr/share/metainfo/dev.local.ostrel.TavrinReceiver.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/dev.local.ostrel.TavrinReceiver.svg \
  ./usr/share/icons/hicolor/48x48/apps/dev.local.ostrel.TavrinReceiver.png \
  ./usr/lib/systemd/user/tavrin-receiver.service \
  ./usr/libexec/tavrin-pointer-service \
  ./usr/lib/systemd/system/tavrin-pointer-service.service \
  ./usr/share/dbus-1/system-services/dev.local.ostrel.TavrinReceiver.Pointer1.service \
  ./usr/share/dbus-1/system.d/dev.local.ostrel.TavrinReceiver.Pointer1.conf \
  ./usr/share/polkit-1/actions/dev.local.ostrel.TavrinReceiver.policy \
  ./usr/lib/modules-load.d/tavrin-receiver.conf \
  ./usr/lib/sysusers.d/tavrin-receiver.conf \
  ./usr/share/man/man1/tavrin-receiver.1.gz \
  ./usr/share/man/man8/tavrin-pointer-service.8.gz \
  ./usr/share/doc/tavrin-receiver/copyright; do
  grep -q " $path\$" <<<"$contents" || fail "missing from the package: $path"
done

# No grant of /dev/uinput to the user at the seat: the one udev rule gives
# it to the pointer service's group, and nothing else.
rules=$(grep -o '\./usr/lib/udev/rules\.d/[^/ ]\+$' <<<"$contents" || true)
[[ $rules == ./usr/lib/udev/rules.d/60-tavrin-pointer-service.rules ]] ||
  fail "udev rules other than the pointer service's: ${rules//$'\n'/ }"
rule=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "$rules" | grep -v '^#')
[[ $rule == *'GROUP="tavrin-pointer"'* && $rule == *'MODE="0660"'* && $rule != *uaccess* && $rule != *TAG* &&
  $(grep -c . <<<"$rule") -eq 1 ]] || fail "the udev rule grants more than the service's group: $rule"

# The shipped units are sandboxed: systemd's own exposure score, 0 (shut) to
# 10 (open), at 3.0 or below for the user unit and 1.5 for the pointer
# service (--threshold counts tenths).
unitdir=$(mktemp -d)
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$unitdir" ./usr/lib/systemd/user/tavrin-receiver.service \
  ./usr/lib/systemd/system/tavrin-pointer-service.service
check_exposure() {  # check_exposure WHAT THRESHOLD UNIT [--user]
  local what=$1 threshold=$2 unit=$3 exposure
  shift 3
  exposure=$(XDG_RUNTIME_DIR="$unitdir" systemd-analyze security "$@" --offline=true --no-pager "$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [[ -n $exposure ]] || { rm -rf "$unitdir"; fail "systemd-analyze gave no exposure level for the $what"; }
  XDG_RUNTIME_DIR="$unitdir" systemd-analyze security "$@" --offline=true --threshold="$threshold" --no-pager "$unit" \
    >/dev/null || { rm -rf "$unitdir"; fail "the $what's exposure is $exposure, above ${threshold:0:-1}.${threshold: -1}"; }
  echo "package-check: $what exposure $exposure (at most ${threshold:0:-1}.${threshold: -1})"
}
check_exposure "user unit" 30 "$unitdir/usr/lib/systemd/user/tavrin-receiver.service" --user
check_exposure "pointer service unit" 15 "$unitdir/usr/lib/systemd/system/tavrin-pointer-service.service"
rm -rf "$unitdir"

if [[ $(id -u) -ne 0 ]]; then
  echo "package-check: SKIPPED install: needs root (apt-get install ./$(basename "$deb"))"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends --reinstall "$deb"
# Again over itself, as an upgrade does: the conffile must not get in the way.
dpkg -i "$deb"

# From 0.1.0, which shipped a udev rule giving the seat's user /dev/uinput:
# the upgrade takes the rule away, and removal every file of the grant. The
# old version is stood in for by this package with its version and rule.
old=$(mktemp -d)
dpkg-deb -R "$deb" "$old/pkg"
sed -i 's/^Version: .*/Version: 0.1.0/' "$old/pkg/DEBIAN/control"
mkdir -p "$old/pkg/usr/lib/udev/rules.d"
echo 'KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess", OPTIONS+="static_node=uinput"' \
  >"$old/pkg/usr/lib/udev/rules.d/70-tavrin-uinput.rules"
(cd "$old/pkg" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb -b "$old/pkg" "$old/tavrin-receiver_0.1.0_amd64.deb" >/dev/null
dpkg -r tavrin-receiver >/dev/null
dpkg -i "$old/tavrin-receiver_0.1.0_amd64.deb" >/dev/null
[[ -e /usr/lib/udev/rules.d/70-tavrin-uinput.rules ]] || fail "the stand-in for 0.1.0 did not install its rule"
dpkg -i "$deb" >/dev/null
[[ ! -e /usr/lib/udev/rules.d/70-tavrin-uinput.rules ]] || fail "the upgrade left the old udev rule"
grant=(/usr/libexec/tavrin-pointer-service /usr/lib/systemd/system/tavrin-pointer-service.service
  /usr/share/dbus-1/system-services/dev.local.ostrel.TavrinReceiver.Pointer1.service
  /usr/share/dbus-1/system.d/dev.local.ostrel.TavrinReceiver.Pointer1.conf
  /usr/share/polkit-1/actions/dev.local.ostrel.TavrinReceiver.policy
  /usr/lib/udev/rules.d/60-tavrin-pointer-service.rules)
dpkg -r tavrin-receiver >/dev/null
for file in "${grant[@]}"; do
  [[ ! -e $file ]] || fail "removal left $file"
done
rm -rf "$old"
dpkg -i "$deb" >/dev/null
echo "package-check: the upgrade from 0.1.0 drops its udev rule; removal leaves no file of the grant"

desktop-file-validate /usr/share/applications/dev.local.ostrel.TavrinReceiver.desktop \
  /etc/xdg/autostart/dev.local.ostrel.TavrinReceiver.desktop
# AppStream 1.0 (Debian 13) also warns that no homepage is named: the
# project has none to name yet. Debian 12's 0.16 knows no such check.
appstream_overrides=()
if dpkg --compare-versions "$(dpkg-query -W -f='${Version}' appstream)" ge 1.0; then
  appstream_overrides=(--override=url-homepage-missing=info)
fi
appstreamcli validate --no-net "${appstream_overrides[@]}" /usr/share/metainfo/dev.local.ostrel.TavrinReceiver.metainfo.xml
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
XDG_RUNTIME_DIR="$scratch" systemd-analyze verify --user /usr/lib/systemd/user/tavrin-receiver.service
systemd-analyze verify /usr/lib/systemd/system/tavrin-pointer-service.service
[[ ! -e /run/udev/static_node-tags/uaccess/uinput ]] || fail "/dev/uinput is still tagged for the seat's user"
[[ $(getent passwd tavrin-pointer | cut -d: -f7) == */nologin ]] || fail "no system user tavrin-pointer for the pointer service"
python3 -c 'import sys, xml.dom.minidom; [xml.dom.minidom.parse(f) for f in sys.argv[1:]]' \
  /usr/share/dbus-1/system.d/dev.local.ostrel.TavrinReceiver.Pointer1.conf \
  /usr/share/polkit-1/actions/dev.local.ostrel.TavrinReceiver.policy || fail "the bus policy or polkit action is not XML"

version=$(/usr/bin/tavrin-receiver --version)
[[ $version == "tavrin-receiver $(dpkg-query -W -f='${Version}' tavrin-receiver)" ]] ||
  fail "installed --version says '$version'"

# A short headless start in a home of its own, away from any session on this
# machine: it must come up, take "quit" and leave with status 0.
run() {
  env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_RUNTIME_DIR="$scratch" timeout 30 /usr/bin/tavrin-receiver "$@"
}
status=0
printf 'quit\n' | run --headless --allow-root >"$scratch/out" 2>&1 || status=$?
[[ $status -eq 0 ]] || { cat "$scratch/out"; fail "headless start exited with $status"; }
status=0
run --headless </dev/null >/dev/null 2>&1 || status=$?
[[ $status -eq 3 ]] || fail "as root without --allow-root: exit $status, the manual says 3"
status=0
run --no-such-option >/dev/null 2>&1 || status=$?
[[ $status -eq 1 ]] || fail "unknown option: exit $status, the manual says 1"
echo "package-check: installed package starts, quits and exits as documented"

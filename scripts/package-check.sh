#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian and the desktop and
# AppStream validators, installs it on this machine and runs the installed
# receiver. Any packaging fault fails. Usage: scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}

fail() { echo "package-check: $*" >&2; exit 1; }

rm -f "$build"/tavrin-receiver_*.deb
cmake --build "$build" --target package
debs=("$build"/tavrin-receiver_*.deb)
[[ -f ${debs[0]} && ${#debs[@]} -eq 1 ]] || fail "expected one tavrin-receiver_*.deb in $build"
deb=$(realpath "${debs[0]}")
echo "package-check: $deb"

# Errors fail; warnings are printed and listed in the packaging notes.
lintian --fail-on error --tag-display-limit 0 "$deb"

contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/tavrin-receiver ./usr/bin/tavrin-watch \
  ./usr/share/applications/dev.local.ostrel.TavrinReceiver.desktop \
  ./etc/xdg/autostart/dev.local.ostrel.TavrinReceiver.desktop \
  ./usr/share/metainfo/dev.local.ostrel.TavrinReceiver.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/dev.local.ostrel.TavrinReceiver.svg \
  ./usr/share/icons/hicolor/48x48/apps/dev.local.ostrel.TavrinReceiver.png \
  ./usr/lib/systemd/user/tavrin-receiver.service \
  ./usr/lib/udev/rules.d/70-tavrin-uinput.rules \
  ./usr/lib/modules-load.d/tavrin-receiver.conf \
  ./usr/share/man/man1/tavrin-receiver.1.gz \
  ./usr/share/doc/tavrin-receiver/copyright; do
  grep -q " $path\$" <<<"$contents" || fail "missing from the package: $path"
done

# The shipped user unit is sandboxed: systemd's own exposure score, 0 (shut)
# to 10 (open), at 3.0 or below (--threshold counts tenths).
unitdir=$(mktemp -d)
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$unitdir" ./usr/lib/systemd/user/tavrin-receiver.service
unit=$unitdir/usr/lib/systemd/user/tavrin-receiver.service
exposure=$(XDG_RUNTIME_DIR="$unitdir" systemd-analyze security --user --offline=true --no-pager "$unit" 2>&1 |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
XDG_RUNTIME_DIR="$unitdir" systemd-analyze security --user --offline=true --threshold=30 --no-pager "$unit" >/dev/null ||
  { rm -rf "$unitdir"; fail "the user unit's exposure is ${exposure:-unknown}, above 3.0"; }
rm -rf "$unitdir"
[[ -n $exposure ]] || fail "systemd-analyze gave no exposure level for the user unit"
echo "package-check: user unit exposure $exposure (at most 3.0)"

if [[ $(id -u) -ne 0 ]]; then
  echo "package-check: SKIPPED install: needs root (apt-get install ./$(basename "$deb"))"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends --reinstall "$deb"
# Again over itself, as an upgrade does: the conffile must not get in the way.
dpkg -i "$deb"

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

#!/usr/bin/env bash
# Installs from Debian's packages whatever this machine lacks, Debian 12 or
# 13, as root or through sudo. By default everything the build, the tests
# and the receiver need. --receiver installs only what building and running
# the receiver needs (scripts/run-receiver.sh); --without-vm leaves out the
# virtual machine of the system tests, --without-desktops the real desktops
# of the desktop tests.
set -euo pipefail

with_tests=1 with_vm=1 with_desktops=1
for option in "$@"; do
  case $option in
    --receiver) with_tests=0 with_vm=0 with_desktops=0 ;;
    --without-vm) with_vm=0 ;;
    --without-desktops) with_desktops=0 ;;
    *) echo "usage: $0 [--receiver | [--without-vm] [--without-desktops]]" >&2; exit 2 ;;
  esac
done

# Building and running the receiver.
packages=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # libraries
  libssl-dev qt6-base-dev qt6-declarative-dev libsecret-1-dev libevdev-dev
  # Qt Quick's item interface for screen readers, extended with the disabled state
  qt6-declarative-private-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-xinput-dev
  # the compositor's outputs for uinput without Qt screens: wayland-client and xdg-output;
  # KWin's output order (its primary first)
  libwayland-dev wayland-protocols plasma-wayland-protocols
  # the desktop application's QML modules, SVG icons and Qt's Wayland plugin
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window libqt6svg6 qt6-wayland
  # translations: lupdate and lrelease for the build; Qt's own, which load with ours
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # the services it talks to: the buses, BlueZ, RealtimeKit
  dbus bluez rtkit
)
# Debian 13 moved Qt's SVG image plugin out of libqt6svg6 (testing and
# unstable name no version).
# libei (Debian 13 on): the pointer through the portal's ConnectToEIS, and
# libeis for the tests' stand-in compositor. Debian 12 has neither.
# LayerShellQt for Qt 6 (the tray's panel off the taskbar on KWin and sway):
# Debian 12's is built for Qt 5 only.
debian13=0
[[ $(. /etc/os-release && echo "${VERSION_ID:-99}") -lt 13 ]] || debian13=1
if ((debian13)); then
  packages+=(qt6-svg-plugins libei-dev liblayershellqtinterface-dev)
fi
if ((with_tests)); then
  packages+=(
    # the fuzz targets, the tests' known answers and JSON
    clang-19 libclang-rt-19-dev python3 nlohmann-json3-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev libdbus-1-dev
    xvfb x11-xserver-utils gnome-keyring polkitd x11-utils trayer faketime xdg-desktop-portal
    # the desktop without a tray (a window manager alone), the screen reader's view (AT-SPI)
    # and what it says, and a headless sway for the windows on Wayland without Xwayland
    # (wtype types on it)
    openbox wmctrl xdotool at-spi2-core python3-pyatspi orca sway wtype
    # the Debian package: shared-library dependencies, PNG icons, its checks
    dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream systemd
  )
  if ((debian13)); then
    packages+=(libeis-dev)
  fi
fi
if ((with_desktops || with_vm)); then
  # a GTK window reading the pointer back, on a desktop or in the machine
  packages+=(python3-gi gir1.2-gtk-3.0)
fi
if ((with_desktops)); then
  # the desktop tests: real GNOME and KDE sessions, headless, with their
  # portals and AT-SPI to answer the consent dialogs
  packages+=(mutter gnome-shell xdg-desktop-portal-gnome pipewire
    kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace qml-module-org-kde-kirigami2
    qml-module-qtquick-controls2 qml-module-qtquick-layouts)
  # Plasma's display settings from the command line (kscreen-doctor), with
  # which the KDE tests make another monitor primary
  if ((debian13)); then
    packages+=(libkscreen-bin)
  else
    packages+=(libkf5screen-bin)
  fi
fi
if ((with_vm)); then
  # the system test: a virtual machine on Debian's kernel with a real BlueZ;
  # in it sway on libinput, with udev and seatd under it; for the package's
  # own guest, a Debian root from debootstrap, made into an image without a
  # loop mount
  packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio kmod bluez-test-tools
    sway seatd udev debootstrap e2fsprogs)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing from Debian's packages: ${missing[*]}"
# As a desktop user, through sudo (it asks for the password itself); the
# build and the receiver then run as that user, in that user's session.
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "Needs root to install them, and sudo is not installed: install them as root, then run this again." >&2
    exit 1
  fi
  echo "This needs root: asking sudo."
  as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

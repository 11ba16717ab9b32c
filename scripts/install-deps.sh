#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the tests and the
# receiver need and this machine lacks. Debian 12 or 13, as root or through
# sudo. --without-vm leaves out the virtual machine of the system tests,
# --without-desktops the real desktops of the desktop tests.
set -euo pipefail

with_vm=1 with_desktops=1
for option in "$@"; do
  case $option in
    --without-vm) with_vm=0 ;;
    --without-desktops) with_desktops=0 ;;
    *) echo "usage: $0 [--without-vm] [--without-desktops]" >&2; exit 2 ;;
  esac
done

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config python3 clang-19 libclang-rt-19-dev
  # libraries
  libssl-dev nlohmann-json3-dev qt6-base-dev qt6-declarative-dev libsecret-1-dev libevdev-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-xinput-dev
  # the compositor's outputs for uinput without Qt screens: wayland-client and xdg-output
  libwayland-dev wayland-protocols
  # the desktop application's QML modules and SVG icons
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window libqt6svg6
  # translations: lupdate and lrelease for the build
  qt6-tools-dev qt6-l10n-tools
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libdbus-1-dev
  xvfb x11-xserver-utils dbus gnome-keyring rtkit polkitd x11-utils trayer faketime xdg-desktop-portal
  # the desktop without a tray (a window manager alone) and the screen reader's view (AT-SPI)
  openbox wmctrl xdotool at-spi2-core python3-pyatspi
  # the Debian package: shared-library dependencies, PNG icons, its checks
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream systemd
)
# Debian 13 moved Qt's SVG image plugin out of libqt6svg6 (testing and
# unstable name no version).
# libei (Debian 13 on): the pointer through the portal's ConnectToEIS, and
# libeis for the tests' stand-in compositor. Debian 12 has neither.
if [[ $(. /etc/os-release && echo "${VERSION_ID:-99}") -ge 13 ]]; then
  packages+=(qt6-svg-plugins libei-dev libeis-dev)
fi
if ((with_desktops)); then
  # the desktop tests: real GNOME and KDE sessions, headless, with their
  # portals, a GTK window reading the pointer back and AT-SPI to answer the
  # consent dialogs; Qt's Wayland plugin for the pointer driver's screens
  packages+=(mutter gnome-shell xdg-desktop-portal-gnome pipewire python3-gi gir1.2-gtk-3.0 qt6-wayland
    kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-workspace qml-module-org-kde-kirigami2
    qml-module-qtquick-controls2 qml-module-qtquick-layouts)
fi
if ((with_vm)); then
  # the system test: a virtual machine on Debian's kernel with a real BlueZ;
  # in it sway on libinput, with udev and seatd under it, the GTK window
  # reading the pointer back and Qt's Wayland plugin for the pointer driver
  packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio kmod bluez bluez-test-tools
    sway seatd udev python3-gi gir1.2-gtk-3.0 qt6-wayland)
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

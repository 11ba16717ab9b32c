#!/usr/bin/env bash
# Installs from Debian's packages whatever the build, the tests and the
# receiver need and this machine lacks. Debian 12, as root.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config python3 clang-19 libclang-rt-19-dev
  # libraries
  libssl-dev nlohmann-json3-dev qt6-base-dev qt6-declarative-dev libsecret-1-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-randr0-dev libxcb-xinput-dev
  # the desktop application's QML modules and SVG icons
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window libqt6svg6
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libdbus-1-dev
  xvfb x11-xserver-utils dbus gnome-keyring rtkit polkitd x11-utils trayer faketime xdg-desktop-portal
  # the Debian package: shared-library dependencies, PNG icons, its checks
  dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream systemd
  # the system test: a virtual machine on Debian's kernel with a real BlueZ
  qemu-system-x86 linux-image-amd64 busybox-static cpio kmod bluez bluez-test-tools
)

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

#!/usr/bin/env bash
# Renders the desktop views to PNG files in docs/screenshots/ under a private
# Xvfb: light, dark, German, at 200 % scale, and on a 1280 × 800 screen at
# 200 % with an 18 pt desktop font. Run by hand after building the default
# preset; look at every picture before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=build/default/tests/ui/ui_screenshots
out=docs/screenshots
[[ -x $tool ]] || { echo "Build first: cmake --build --preset default --target ui_screenshots" >&2; exit 1; }
mkdir -p "$out"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done

export DISPLAY=$display QT_QPA_PLATFORM=xcb
"$tool" "$out"
"$tool" "$out" --dark --suffix -dark --only panel-armed,panel-no-trust,setup-pairing,setup-ready,settings,licences
QT_SCALE_FACTOR=2 "$tool" "$out" --suffix -200 --only panel-armed,setup-permissions,setup-permissions-end,setup-pairing,settings,panel-main-window-no-escape
"$tool" "$out" --font-size 18 --suffix -18pt --only panel-main-window-no-escape
"$tool" "$out" --german --suffix -de --only panel-armed,setup-welcome,setup-no-bluetooth,setup-pairing,settings
kill "$xvfb"
wait "$xvfb" || true

# A small screen: 1280 × 800 at 200 % leaves 640 × 400, and large text.
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
QT_SCALE_FACTOR=2 "$tool" "$out" --font-size 18 --suffix -small-screen --only setup-pairing,panel-main-window

#!/usr/bin/env bash
# Installs what building and running the receiver needs and is missing,
# builds the receiver and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --receiver
# Without the tests and benchmarks, whose libraries only the test command
# installs; a build folder the test command configured keeps them.
if [[ -f build/default/CMakeCache.txt ]]; then
  cmake --preset default
else
  cmake --preset default -DTAVRIN_TESTS=OFF -DTAVRIN_BENCHMARKS=OFF
fi
cmake --build --preset default --target tavrin-receiver

# With a display the desktop application opens (tray icon, setup window);
# without one, or with --headless, status lines go to standard output and
# commands (pair, reset, stop, quit) come from standard input.
# The receiver refuses root: it belongs in a desktop user's session. This is
# also the command for a fresh CI machine, where everything runs as root, so
# only there is root allowed explicitly.
if ((UID == 0 || EUID == 0)); then
  set -- "$@" --allow-root
fi
exec build/default/src/app/tavrin-receiver "$@"

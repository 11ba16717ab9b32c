#!/usr/bin/env bash
# Installs what is missing, builds the receiver and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

# Until the desktop windows exist the receiver runs headless: status lines
# on standard output, commands (pair, reset, stop, quit) on standard input.
if (($# == 0)); then
  set -- --headless
fi
exec build/default/src/app/tavrin-receiver "$@"

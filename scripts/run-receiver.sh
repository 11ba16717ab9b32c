#!/usr/bin/env bash
# Installs what is missing, builds the receiver and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

receiver=build/default/src/app/tavrin-receiver
if [[ ! -x $receiver ]]; then
  echo "The receiver program is not built yet: so far this tree holds the protocol and safety core and its tests."
  exit 0
fi
exec "$receiver" "$@"

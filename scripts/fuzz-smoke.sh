#!/usr/bin/env bash
# Runs every fuzz target for a short while under ASan + UBSan. A crash, a
# sanitizer report or a broken property fails the run.
set -euo pipefail
build_dir=${1:-build/fuzz}
seconds=${TAVRIN_FUZZ_SECONDS:-30}

for target in "$build_dir"/fuzz/fuzz_*; do
  [[ -x $target ]] || continue
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  echo "fuzz smoke: $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=64 -print_final_stats=1 "$corpus" 2>&1 | tail -n 3
  status=${PIPESTATUS[0]}
  rm -rf "$corpus"
  if ((status != 0)); then
    echo "fuzz smoke failed: $(basename "$target")" >&2
    exit "$status"
  fi
done

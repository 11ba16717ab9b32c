#!/usr/bin/env bash
# Runs every fuzz target for a short while under ASan + UBSan. A crash, a
# sanitizer report or a broken property fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/fuzz}
seconds=${TAVRIN_FUZZ_SECONDS:-30}

for target in "$build_dir"/fuzz/fuzz_*; do
  [[ -x $target ]] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  # Start from the checked-in inputs (valid packets and messages) so the
  # round-trip properties are exercised from the first second.
  if [[ -d fuzz/corpus/$name ]]; then
    cp fuzz/corpus/"$name"/* "$corpus"/
  fi
  echo "fuzz smoke: $name for ${seconds}s"
  log="$corpus.log"
  if ! "$target" -max_total_time="$seconds" -max_len=64 -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz smoke failed: $name" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || tail -n 3 "$log"
  rm -rf "$corpus" "$log"
done

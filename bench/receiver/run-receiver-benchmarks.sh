#!/usr/bin/env bash
# The hub's figures: per-packet cost of handleCommands beside a one-shot
# HMAC, and the receiver's memory after start-up and after 100 000 packets
# (under a private Xvfb). Run by hand after building the default preset.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}

"$build"/bench/receiver/receiver_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$build"/bench/receiver/receiver_memory

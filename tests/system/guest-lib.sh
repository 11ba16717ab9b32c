# shellcheck shell=bash
# Sourced by the guests of the VM tests: a guest's clock in its lines, the
# steps the host reads back from $OUT/steps.txt, bounded waits. FAILED says
# whether a step failed.
FAILED=0
now() { local up _; read -r up _ < /proc/uptime; echo "$up"; }
say() { echo "[guest $(now)] $*"; }
step() {  # step NAME pass|fail [detail]
  echo "$(now) STEP $1 $2 ${3:-}" >> $OUT/steps.txt
  say "STEP $1 $2 ${3:-}"
  [ "$2" = pass ] || FAILED=1
}
# Polls a condition every $POLL seconds (0.1 unless set) for at most $1
# seconds. Light on purpose: under emulation a busy guest makes a virtual
# controller miss its reset.
wait_for() {
  local limit=$1; shift
  local end=$((${EPOCHREALTIME/./} + ${limit%.*} * 1000000))
  until "$@"; do
    ((${EPOCHREALTIME/./} > end)) && return 1
    sleep "${POLL:-0.1}"
  done
}
gone() { ! kill -0 "$1" 2>/dev/null; }
wait_pid_gone() { wait_for "$2" gone "$1"; }
log_has() { grep -q -- "$2" "$1" 2>/dev/null; }
count_in() { grep -c -- "$2" "$1" 2>/dev/null; }
more_than() { (($(count_in "$1" "$2") > $3)); }
# Lines of a program's output with the guest's clock in front (no fork per line).
stamp_lines() { local l up _; while IFS= read -r l; do read -r up _ < /proc/uptime; echo "$up $l"; done; }

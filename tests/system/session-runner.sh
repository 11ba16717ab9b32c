#!/bin/bash
# Alice's login shell on tty1 execs this (her ~/.bash_profile in the
# package's VM): each job the guest script drops in her folder runs here,
# inside her session at the seat.
dir=/run/tavrin-check/alice
while :; do
  for job in "$dir"/*.job; do
    [ -e "$job" ] || continue
    mv "$job" "$job.taken" || continue
    (bash "$job.taken" > "${job%.job}.out" 2>&1; echo $? > "${job%.job}.rc") &
  done
  sleep 0.2
done

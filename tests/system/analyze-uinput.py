#!/usr/bin/env python3
"""Reads what a uinput guest run wrote: every check's line, and the
latency benchmark's figures with whether its target (p99 within 2x the bare
write) was met; a lost event fails, a slow one is reported. With "sway",
the sway or KDE run's case lines instead; with "package", the package VM's
steps and its devices' capabilities.

    analyze-uinput.py OUT [uinput|sway|kde|package]"""
import json
import sys
from pathlib import Path

OUT = Path(sys.argv[1])
MODE = sys.argv[2] if len(sys.argv) > 2 else 'uinput'
REQUIRED, LOGS = {'uinput': (('modules', 'uinput-check', 'key-monitor-tests', 'pointer-service',
                               'pointer-service-check', 'pointer-service-idle'),
                              ('uinput-check.log', 'pointer-service-check.log')),
                  'sway': (('modules', 'udev', 'pointer-service', 'sway'), ('sway-test.log',)),
                  'kde': (('modules', 'udev', 'kde'), ('kde-test.log',)),
                  'package': (('seat', 'install', 'session-receiver', 'bus-activation', 'service-user',
                               'session-devices',
                               'driver', 'vt-away', 'vt-back', 'user-unit', 'user-unit-settings',
                               'user-unit-exposure', 'second-user-refused', 'upgrade', 'remove', 'purge'),
                              ('upgrade.log', 'remove.log'))}[MODE]
failed = False


def show(name):
    path = OUT / name
    return path.read_text(errors='replace').splitlines() if path.exists() else []


steps = [line.split(None, 4) for line in show('steps.txt')]
for step in steps:
    print('step', ' '.join(step[2:]))
    failed |= len(step) < 4 or step[3] != 'pass'
names = {step[2] for step in steps if len(step) > 2}
for required in REQUIRED:
    if required not in names:
        print('FAIL missing step', required)
        failed = True
for log in LOGS:
    for line in show(log):
        print('  ' + line)
for line in show('key-monitor-tests.log'):
    if line.startswith(('[       OK', '[  FAILED', '[  SKIPPED', '[  PASSED')):
        print('  ' + line)

# The package's devices as evdev and udev show them: a pointer's events and
# buttons only, never a key of a keyboard.
EV_ALLOWED = 0b1111  # SYN, KEY, REL, ABS
BUTTONS = range(0x110, 0x118)
for snapshot in ('session', 'unit', 'back') if MODE == 'package' else ():
    blocks = [b for b in '\n'.join(show('devices-%s.txt' % snapshot)).split('\n\n') if 'Name="Tavrin Receiver' in b]
    if not blocks:
        print('FAIL devices-%s: no device of ours' % snapshot)
        failed = True
    for block in blocks:
        bits = dict(line[3:].split('=', 1) for line in block.splitlines() if line.startswith('B: '))
        ev = int(bits.get('EV', '0'), 16)
        words = bits.get('KEY', '0').split()
        keys = {64 * i + b for i, word in enumerate(reversed(words)) for b in range(64) if int(word, 16) >> b & 1}
        name = block.split('Name="', 1)[1].split('"', 1)[0]
        verdict = 'pointer only' if ev & ~EV_ALLOWED == 0 and keys and keys <= set(BUTTONS) else 'NOT a pointer only'
        print('devices-%s: %s: EV=%s KEY=%s: %s' % (snapshot, name, bits.get('EV'), bits.get('KEY'), verdict))
        failed |= verdict != 'pointer only'
    for props in '\n'.join(show('udev-%s.txt' % snapshot)).split('\n\n'):
        if props.strip() and ('ID_INPUT_KEYBOARD=1' in props or 'ID_INPUT_KEY=1' in props):
            print('FAIL udev-%s: udev sees keys: %s' % (snapshot, props.splitlines()[0]))
            failed = True

bench = OUT / 'uinput-bench.json'
if bench.exists():
    for run in json.loads(bench.read_text())['benchmarks']:
        figures = {k: run[k] for k in ('ours_p50_us', 'ours_p99_us', 'bare_p50_us', 'bare_p99_us', 'hop_p50_us',
                                       'hop_p99_us', 'p99_ratio', 'p99_vs_hop',
                                       'target_met', 'lost') if k in run}
        print('bench %s iterations=%s %s' % (run['name'], run.get('iterations'),
                                             ' '.join('%s=%.1f' % kv for kv in figures.items())))
        # A figure, not a verdict: the guest is emulated on shared cores.
        print('bench target (p99 within 2x the bare write, nothing lost): %s' %
              ('met' if figures.get('target_met') == 1 else 'NOT met'))
        if figures.get('lost', 0) != 0:
            print('FAIL bench: events were lost')
            failed = True
elif 'uinput-bench' in names:
    print('FAIL bench ran but wrote no figures')
    failed = True
sys.exit(1 if failed else 0)

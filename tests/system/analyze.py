#!/usr/bin/env python3
"""Reads what the system test's guest wrote and checks the pointer against
the watch's writes; prints the latency and throughput figures.

Clocks: tavrin-watch and the pointer recorder print the guest's monotonic
clock, the receiver's lines carry /proc/uptime (the same clock in a guest
that never suspends)."""
import re
import sys
from pathlib import Path

OUT = Path(sys.argv[1])
FAILURES = []

REQUIRED_STEPS = ['stack', 'receiver-start', 'pair', 'control', 'disarmed', 'drop-mid-drag', 'vanish',
                  'readvertise', 'reconnect-after-restart'] + ['wrong-code-%d' % i for i in range(1, 6)] + [
                  'locked', 'locked-after-restart']


def check(name, ok, detail=''):
    print('%s %s %s' % ('PASS' if ok else 'FAIL', name, detail))
    if not ok:
        FAILURES.append(name)


def lines(name):
    path = OUT / name
    return path.read_text(errors='replace').splitlines() if path.exists() else []


def stamped(name):
    """(time, rest) of every line that starts with a clock reading."""
    result = []
    for line in lines(name):
        head, _, rest = line.partition(' ')
        try:
            result.append((float(head), rest))
        except ValueError:
            pass
    return result


def first(entries, pattern, after=0.0):
    for t, text in entries:
        if t >= after and re.search(pattern, text):
            return t
    return None


def percentile(values, q):
    ordered = sorted(values)
    index = max(0, min(len(ordered) - 1, -(-int(q * len(ordered) * 1000) // 1000) - 1))
    return ordered[index]


POINTER = []
for t, text in stamped('pointer.log'):
    fields = text.split()
    POINTER.append((t, fields))


def pointer_between(start, end, kind=None):
    return [(t, f) for t, f in POINTER if start <= t < end and (kind is None or f[0] == kind)]


def presses(start, end, button, kind='press'):
    return [t for t, f in pointer_between(start, end, kind) if f[1] == str(button)]


def steps():
    seen = {}
    for line in lines('steps.txt'):
        parts = line.split(' ', 4)
        if len(parts) >= 4:
            seen[parts[2]] = (parts[3], parts[4] if len(parts) > 4 else '')
    for name in REQUIRED_STEPS:
        result, detail = seen.get(name, ('missing', ''))
        check('step ' + name, result == 'pass', detail)


def control_run():
    watch = stamped('watch-control.log')
    if not watch:
        check('control log', False, 'no watch-control.log')
        return
    armed = first(watch, r'^arm: acknowledged')
    moves_done = first(watch, r'^moves: done')
    if armed is None or moves_done is None:
        check('paced moves', False, 'markers missing')
        return
    writes = [(t, text) for t, text in watch if armed <= t <= moves_done and text.startswith('write command move')]
    next_write = first(watch, r'^write', after=moves_done) or moves_done + 0.5
    motions = pointer_between(writes[0][0] if writes else armed, next_write, 'motion')
    check('paced moves reach the pointer', len(motions) == len(writes) and len(writes) >= 200,
          '%d writes, %d pointer motions' % (len(writes), len(motions)))
    latencies = []
    for (tw, text), (tm, fields) in zip(writes, motions):
        # the X server's own clock (ms, 32 bits) when it moved the pointer
        server = int(fields[4]) if len(fields) > 4 else None
        latencies.append(((server - int(tw * 1000) % 2 ** 32) if server is not None else (tm - tw) * 1000))
    direction_ok = all((int(re.search(r'x=(-?\d+)', a[1]).group(1)) > 0) ==
                       (int(b[1][1]) > int(c[1][1]))
                       for a, b, c in zip(writes[1:], motions[1:], motions[:-1]))
    check('paced moves go the way they were sent', direction_ok)
    rtt = {kind: re.search(r'p50_us=(\d+) p99_us=(\d+)', text)
           for kind in ('command', 'request') for _, text in watch if text.startswith('dbus-rtt ' + kind)}
    if latencies:
        p50, p99 = percentile(latencies, 0.5), percentile(latencies, 0.99)
        print('FIGURE write->pointer latency over %d moves: p50 %.2f ms, p99 %.2f ms; first after arm %.2f ms, '
              'rest max %.2f ms' % (len(latencies), p50, p99, latencies[0], max(latencies[1:] or [0])))
        for kind, found in rtt.items():
            if found:
                r50, r99 = int(found.group(1)) / 1000, int(found.group(2)) / 1000
                print('FIGURE D-Bus WriteValue round trip (%s): p50 %.2f ms, p99 %.2f ms -> latency/rtt ratio '
                      'p50 %.2f, p99 %.2f' % (kind, r50, r99, p50 / r50, p99 / r99))

    burst_line = [(t, text) for t, text in watch if text.startswith('burst:')]
    if burst_line:
        burst_writes = [t for t, text in watch if moves_done < t <= burst_line[0][0]
                        and text.startswith('write command move')]
        after_burst = first(watch, r'^write', after=burst_line[0][0]) or burst_line[0][0] + 1.0
        burst_motions = pointer_between(burst_writes[0], after_burst, 'motion')
        span = (burst_motions[-1][0] - burst_writes[0]) if burst_motions else 0
        print('FIGURE %s; receiver posted %d moves in %.3f s = %.1f moves/s sustained' % (
            burst_line[0][1], len(burst_motions), span, len(burst_motions) / span if span else 0))
        check('burst moves reach the pointer', len(burst_motions) >= 0.95 * len(burst_writes),
              '%d of %d' % (len(burst_motions), len(burst_writes)))

    replayed = first(watch, r'replayed packet')
    replay_done = first(watch, r'^replay: done')
    if replayed is not None and replay_done is not None:
        moved = pointer_between(replayed, replay_done)
        check('replayed packet moves nothing', not moved, '%d pointer events' % len(moved))
    else:
        check('replayed packet moves nothing', False, 'markers missing')

    aim_done = first(watch, r'^aim: circle done')
    click_done = first(watch, r'^click: done')
    drag_done = first(watch, r'^drag: done')
    scroll_done = first(watch, r'^scroll: done')
    disarmed = first(watch, r'^disarm: acknowledged')
    if None in (replay_done, aim_done, click_done, drag_done, scroll_done, disarmed):
        check('script markers', False)
        return
    check('aim circle moves the pointer', len(pointer_between(replay_done, aim_done, 'motion')) >= 10)
    check('timed click', presses(aim_done, click_done + 0.5, 1) and presses(aim_done, click_done + 0.5, 1, 'release'))
    held = [f for t, f in pointer_between(click_done, drag_done + 0.5, 'motion') if f[3] == '1']
    # On a slow link the receiver may end the drag early: no aim sample may go
    # out while the drag start awaits its acknowledgement, and the poster
    # lets go after 0.3 s without one.
    check('drag: press, moves held, release', bool(presses(click_done, drag_done + 0.5, 1)) and len(held) >= 1 and
          bool(presses(click_done, drag_done + 0.5, 1, 'release')), '%d held motions' % len(held))
    wheel = presses(drag_done, scroll_done + 0.5, 4) + presses(drag_done, scroll_done + 0.5, 5)
    check('scroll clicks the wheel', len(wheel) >= 3, '%d wheel clicks' % len(wheel))
    next_run = stamped('watch-drop.log')
    end = next_run[0][0] if next_run else disarmed + 2
    after = pointer_between(disarmed, end)
    check('nothing posted after disarm', not after, '%d events' % len(after))


def drop_run():
    watch = stamped('watch-drop.log')
    dropped = first(watch, r'^fault: link dropped')
    dropping = first(watch, r'^fault: dropping')
    drag_start = first(watch, r'write request dragStart')
    if None in (dropped, dropping, drag_start):
        check('drop mid-drag', False, 'markers missing')
        return
    following = stamped('watch-vanish.log')
    end = following[0][0] if following else dropped + 5
    # The drag's press, and the state of button 1 once the dust settled.
    pressed = presses(drag_start, dropping, 1)
    buttons = [(t, f[0]) for t, f in pointer_between(drag_start, end) if f[0] in ('press', 'release') and f[1] == '1']
    released = buttons and buttons[-1][1] == 'release'
    when = ('last release %.0f ms after the drop began; the central reported the link down after %.0f ms' % (
        (buttons[-1][0] - dropping) * 1000, (dropped - dropping) * 1000)) if released else 'button 1 still held'
    check('dropped link leaves no drag held', bool(pressed) and released, when)
    if released:
        later = pointer_between(max(buttons[-1][0], dropped) + 0.001, end)
        check('nothing posted after the drop', not later, '%d events' % len(later))


def vanish_run():
    watch = stamped('watch-vanish.log')
    gone = first(watch, r'^fault: vanishing')
    writes = [t for t, text in watch if text.startswith('write')]
    receiver = []
    for name in sorted(p.name for p in OUT.glob('receiver-*.log')):
        receiver += stamped(name)
    if gone is None or not writes:
        check('vanish', False, 'markers missing')
        return
    lapsed = first(receiver, r'control: disarmed', after=gone)
    lapse = lapsed - writes[-1] if lapsed else None
    check('control lapses after the watch vanished', lapse is not None and lapse <= 4.5,
          'disarmed %.2f s after the last packet (3 s of silence, checked each second)' % lapse
          if lapse is not None else 'never')
    restart = stamped('watch-restart.log')
    end = restart[0][0] if restart else gone + 5
    moved = pointer_between(gone + 0.5, end)
    check('nothing posted after the watch vanished', not moved, '%d events' % len(moved))


def restart_run():
    watch = stamped('watch-restart.log')
    done = first(watch, r'^moves: done')
    if not watch or done is None:
        check('moves after bluetoothd restart', False, 'markers missing')
        return
    moved = pointer_between(watch[0][0], done + 0.5, 'motion')
    writes = len([1 for _, text in watch if text.startswith('write command move')])
    check('moves after bluetoothd restart', writes >= 10 and len(moved) >= writes,
          '%d writes, %d motions' % (writes, len(moved)))


steps()
control_run()
drop_run()
vanish_run()
restart_run()
print('RESULT %s' % ('ALL PASS' if not FAILURES else 'FAILED: ' + ', '.join(FAILURES)))
sys.exit(1 if FAILURES else 0)

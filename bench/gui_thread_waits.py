#!/usr/bin/env python3
# Where the GUI thread's time went, from a system-wide record of the scheduler's switches and
# wake-ups (perf record -e sched:sched_switch -e sched:sched_wakeup -a):
#   perf script -F comm,tid,cpu,time,event,trace -i perf.data | bench/gui_thread_waits.py TID
# Prints every stretch of at least --min-ms in which the thread was off its core, split into
# asleep (until its wake-up) and runnable but not running (from its wake-up or preemption to
# its next turn), with who woke it and who ran on its core meanwhile; and its longest turns on
# a core (busy: a paint or a tick that takes long by itself). TID is the GUI thread's id (the
# process id). Record a stretch of the flood only (the sleeps between phases are not stalls):
#   window_nine_sessions ... & sleep 4; perf record -e sched:sched_switch -e sched:sched_wakeup -a -- sleep 12
import argparse
import collections
import re
import sys

SWITCH = re.compile(r'prev_comm=(.*?) prev_pid=(\d+) prev_prio=(\d+) prev_state=(\S+) ==> '
                    r'next_comm=(.*?) next_pid=(\d+) next_prio=(\d+)')
WAKE = re.compile(r'comm=(.*?) pid=(\d+) prio=(\d+) target_cpu=(\d+)')
LINE = re.compile(r'^\s*(.*?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(\S+):\s+(.*)$')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('tid', type=int)
    parser.add_argument('--min-ms', type=float, default=4.0)
    args = parser.parse_args()
    gui = args.tid

    running_since = None   # on a core since
    off_since = None       # off its core since, and how it left
    off_state = None
    woken_at = None
    waker = None
    ran_meanwhile = collections.Counter()  # on the core it waits for: who ran (ms)
    cpu_of = None
    cpu_current = {}        # cpu -> (comm, since)
    totals = collections.Counter()
    stretches = []
    turns = []

    for raw in sys.stdin:
        m = LINE.match(raw)
        if not m:
            continue
        comm, tid, cpu, t, event, trace = m.groups()
        tid, cpu, t = int(tid), int(cpu), float(t) * 1000.0
        if event.endswith('sched_switch'):
            s = SWITCH.search(trace)
            if not s:
                continue
            prev_comm, prev_pid, _, prev_state, next_comm, next_pid, _ = s.groups()
            prev_pid, next_pid = int(prev_pid), int(next_pid)
            # who held each core, for what ran while the GUI thread waited for its own
            if cpu in cpu_current and off_since is not None and cpu == cpu_of and woken_at is not None:
                who, since = cpu_current[cpu]
                if who != 'GUI':
                    ran_meanwhile[who] += t - max(since, woken_at)
            cpu_current[cpu] = ('GUI' if next_pid == gui else re.sub(r'\d+$', '', next_comm), t)
            if prev_pid == gui:
                if running_since is not None:
                    turns.append((t - running_since, running_since))
                running_since = None
                off_since, off_state, cpu_of = t, prev_state, cpu
                woken_at = t if prev_state.startswith('R') else None
                waker = 'preempted by ' + re.sub(r'\d+$', '', next_comm) if prev_state.startswith('R') else None
                ran_meanwhile = collections.Counter()
            if next_pid == gui:
                if off_since is not None:
                    asleep = (woken_at - off_since) if woken_at is not None else (t - off_since)
                    queued = (t - woken_at) if woken_at is not None else 0.0
                    kind = 'preempted' if off_state.startswith('R') else 'asleep(' + off_state + ')'
                    totals[kind + ' asleep part'] += asleep if not off_state.startswith('R') else 0
                    totals['runnable, not running'] += queued
                    if t - off_since >= args.min_ms or queued >= args.min_ms:
                        stretches.append((off_since, t - off_since, kind,
                                          0.0 if off_state.startswith('R') else asleep, queued, waker,
                                          ran_meanwhile.most_common(4)))
                running_since, off_since, woken_at = t, None, None
        elif event.endswith('sched_wakeup') or event.endswith('sched_waking'):
            w = WAKE.search(trace)
            if w and int(w.group(2)) == gui and off_since is not None and woken_at is None:
                woken_at = t
                waker = 'woken by ' + re.sub(r'\d+$', '', comm)
                cpu_of = int(w.group(4))
                ran_meanwhile = collections.Counter()

    print('totals (ms):', {k: round(v, 1) for k, v in totals.items()})
    print('off-core stretches of %.1f ms or more: %d' % (args.min_ms, len(stretches)))
    # A sleep a timer ends is the loop waiting for its next event, not a stall; a wake-up from
    # interrupt context names whatever it interrupted. Long sleeps ended by one of the
    # sessions' threads are waits for them (the screen lock, or its output).
    waits = [s for s in stretches
             if s[4] >= args.min_ms or (s[3] >= args.min_ms and (s[5] or '').startswith('woken by velmora'))]
    print('of them, waiting for a core or for a session thread: %d' % len(waits))
    for at, length, kind, asleep, queued, why, ran in sorted(waits, key=lambda s: -s[1])[:40]:
        print('  at %10.1f  %6.1f ms  %-12s asleep %6.1f  waiting for a core %6.1f  %s; ran meanwhile: %s'
              % (at, length, kind, asleep, queued, why,
                 ', '.join('%s %.1f' % (c, ms) for c, ms in ran)))
    queued = sorted((q for _, _, _, _, q, _, _ in stretches), reverse=True)
    print('longest waits for a core (ms):', ', '.join('%.1f' % q for q in queued[:15]))
    turns.sort(reverse=True)
    print('longest turns on a core (ms):', ', '.join('%.1f' % d for d, _ in turns[:15]))


if __name__ == '__main__':
    main()

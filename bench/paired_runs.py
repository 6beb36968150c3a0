#!/usr/bin/env python3
"""Times two commands as whole processes, ours against a peer's, for the whole-process scripts.

  paired_runs.py LABEL PEER_NAME "OUR COMMAND" "PEER COMMAND"

Run it pinned (taskset -c CORE python3 paired_runs.py ...): the commands inherit the core. Each
repeat runs WARMUP pairs untimed, then RUNS pairs, ours and the peer's in turn, the order changing
every pair so that neither always follows the other; a change of the machine's load then falls on
both alike. Each run's wall time is taken around its start and end, and its user + system CPU time
from the system's account of that child alone (hyperfine gives only the mean of those, which one
disturbed run moves). A repeat's ratio is the peer's median over ours (above 1: we are faster); the
line printed holds the median ratio of the repeats and their spread, for wall and for CPU time.
With LOCK set to a file, each repeat holds an exclusive flock on it, and lets go between repeats.
Environment: RUNS (default 20), REPEATS (5), WARMUP (3), LOCK.
"""
import contextlib
import fcntl
import os
import shlex
import statistics
import sys
import time


def run(argv):
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                                                       (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {shlex.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime


@contextlib.contextmanager
def held(path):
    if not path:
        yield
        return
    with open(path, "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def main():
    label, peer_name, ours, peer = sys.argv[1:5]
    commands = [shlex.split(ours), shlex.split(peer)]
    runs = int(os.environ.get("RUNS", 20))
    repeats = int(os.environ.get("REPEATS", 5))
    warmup = int(os.environ.get("WARMUP", 3))
    wall_ratios, cpu_ratios, ms = [], [], [[], [], [], []]
    for _ in range(repeats):
        times = [[], []]
        with held(os.environ.get("LOCK")):
            for i in range(warmup + runs):
                for k in ((0, 1) if i % 2 == 0 else (1, 0)):
                    t = run(commands[k])
                    if i >= warmup:
                        times[k].append(t)
        wall = [statistics.median(t[0] for t in times[k]) for k in (0, 1)]
        cpu = [statistics.median(t[1] for t in times[k]) for k in (0, 1)]
        wall_ratios.append(wall[1] / wall[0])
        cpu_ratios.append(cpu[1] / cpu[0])
        for k in (0, 1):
            ms[k].append(wall[k] * 1000)
            ms[2 + k].append(cpu[k] * 1000)
    m = [statistics.median(v) for v in ms]
    w, c = wall_ratios, cpu_ratios
    print(f"{label:<26} tav {m[0]:6.1f} ms  {peer_name} {m[1]:6.1f} ms"
          f"  wall ratio {statistics.median(w):.2f} ({min(w):.2f}-{max(w):.2f})"
          f"  user+sys: tav {m[2]:6.1f} ms  {peer_name} {m[3]:6.1f} ms"
          f"  ratio {statistics.median(c):.2f} ({min(c):.2f}-{max(c):.2f})", flush=True)


if __name__ == "__main__":
    main()

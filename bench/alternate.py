#!/usr/bin/env python3
"""Alternating whole-process runs for bench/run-bench.sh.

    alternate.py ROUNDS SIZE NAME=COMMAND... 

Runs every command once per round, one after the other (after one warm-up
round), each writing to a fresh file: the destination, the value of the
command's of= word (dd) or else its last word, is removed before the run and
after it (but for the last round), untimed.
Prints per command the best and the median wall time, and the user CPU time
of the process (getrusage of the child) per GB of SIZE bytes; then the best
of each pass against the best plain copy (the command named dd, or else the
first command).
A NAME beginning with '+' is a window pass: QT_QPA_PLATFORM=offscreen.
"""
import os
import shlex
import statistics
import sys
import time


def destination(argv):
    for word in argv[1:]:
        if word.startswith("of="):
            return word[3:]
    if argv[0].endswith("/sh") and len(argv) == 3 and ">" in argv[2]:
        return shlex.split(argv[2].split(">")[-1])[0]  # sh -c 'cat SRC > DST'
    return argv[-1]


def remove(name):
    try:
        os.unlink(name)
    except FileNotFoundError:
        pass


def run(argv, env):
    remove(destination(argv))
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            fd = os.open(os.devnull, os.O_RDONLY)
            os.dup2(fd, 0)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({status}): {shlex.join(argv)}")
    return wall, usage.ru_utime


def main():
    rounds = int(sys.argv[1])
    size = int(sys.argv[2])
    commands = []
    for arg in sys.argv[3:]:
        name, command = arg.split("=", 1)
        argv = shlex.split(command)
        if "/" not in argv[0]:
            argv[0] = next(os.path.join(d, argv[0]) for d in os.environ["PATH"].split(":")
                           if os.access(os.path.join(d, argv[0]), os.X_OK))
        env = dict(os.environ)
        if name.startswith("+"):
            name = name[1:]
            env["QT_QPA_PLATFORM"] = "offscreen"
        commands.append((name, argv, env))
    walls = {name: [] for name, _, _ in commands}
    users = {name: [] for name, _, _ in commands}
    for r in range(rounds + 1):
        for name, argv, env in commands:
            wall, user = run(argv, env)
            if r < rounds:
                # Dirty pages of earlier outputs would slow the next run
                # down; only the last round's outputs stay to be checked.
                remove(destination(argv))
            if r > 0:  # the first round warms up
                walls[name].append(wall)
                users[name].append(user)
    gb = size / 1e9
    base = "dd" if "dd" in walls else commands[0][0]
    best_dd = min(walls[base])
    print(f"alternating runs: {rounds} rounds after a warm-up, each to a fresh file")
    print(f"{'':>16}  {'best ms':>8} {'median ms':>9}  {'x best ' + base:>11}  {'user CPU ms/GB':>14} (median, mean)")
    for name, _, _ in commands:
        w, u = walls[name], users[name]
        print(f"{name:>16}  {1000 * min(w):8.0f} {1000 * statistics.median(w):9.0f}  "
              f"{min(w) / best_dd:11.2f}  {1000 * statistics.median(u) / gb:8.1f} {1000 * statistics.mean(u) / gb:6.1f}")
    passes = [n for n in ("plain", "framerate", "timecodes") if n in walls]
    if passes and base == "dd":
        worst = max(min(walls[n]) / best_dd for n in passes)
        print(f"goal: every pass at its best within 1.25 x the best dd: worst {worst:.2f} "
              f"({'met' if worst <= 1.25 else 'not met'})")
    if "main-plain" in users and "plain" in users:
        ratio = statistics.mean(users["plain"]) / statistics.mean(users["main-plain"])
        print(f"goal: user CPU of the plain pass at most half of main's: {ratio:.2f} x "
              f"({'met' if ratio <= 0.5 else 'not met'})")
    if "container" in walls:
        ratio = min(walls["container"]) / best_dd
        print(f"goal: a size-preserving write of the container within 1.5 x the best {base}: {ratio:.2f} "
              f"({'met' if ratio <= 1.5 else 'not met'})")
    if "window" in walls:
        print(f"window pass: {min(walls['window']) / min(walls['plain']):.3f} x the command line's (best against best)")


if __name__ == "__main__":
    main()

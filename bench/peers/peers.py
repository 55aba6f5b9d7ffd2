#!/usr/bin/env python3
"""The runner beside GoogleTest on the same workloads, and beside its thread floor.

Runs every command of every row once per round, the rounds interleaved so that machine noise hits
all of them alike, takes the median wall time of each and prints a markdown table of the ratios.
Standard output of every run is a pipe that the launcher reads and discards.

    python3 bench/peers/peers.py [BUILD_DIR] [--rounds N] [--cpus LIST]

--cpus pins the runs to the given processors (taskset -c LIST), so that both sides see the same
processors; the runner's default worker count then follows the pinned set.

Rows: N trivial checks (the runner's default worker count, GoogleTest one after another, and the
thread floor: N threads created and joined, as many alive at once as the runner's default worker
count, collected in the order they finish); 1,000 checks of 100 us and of 1 ms of their own
processor time; 100 MiB of output through std::cout in 1 KiB lines from 100 checks, not captured
(the runner with --no-capture, GoogleTest plain) and captured (the runner's default capture,
GoogleTest's CaptureStdout), a passing check's output dropped in both.
"""
import argparse
import os
import statistics
import subprocess
import sys

MIB = 1024 * 1024


def rows():
    """(label, runner arguments, GoogleTest arguments, floor arguments or None, bytes of output)."""
    table = []
    for count in (100, 1000, 10000):
        table.append((f"{count:,} trivial checks", ["trivial", str(count)], ["trivial", str(count)],
                      ["thread_floor", str(count)], 0))
    table.append(("1,000 checks of 100 µs", ["busy_100us", "1000"], ["busy_100us", "1000"], None, 0))
    table.append(("1,000 checks of 1 ms", ["busy_1ms", "1000"], ["busy_1ms", "1000"], None, 0))
    table.append(("100 MiB output, not captured", ["output", "100", "--no-capture"], ["output", "100"], None,
                  100 * MIB))
    table.append(("100 MiB output, captured", ["output", "100"], ["output_captured", "100"], None, 100 * MIB))
    return table


def run_once(prefix, argv):
    result = subprocess.run([*prefix, *argv], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(argv)} ended with status {result.returncode}")
    return int(result.stdout.split()[0]) / 1e9


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="build/default")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpus", help="processors to pin every run to, as taskset -c takes them")
    args = parser.parse_args()

    runner = os.path.join(args.build_dir, "runner_peer")
    gtest = os.path.join(args.build_dir, "gtest_peer")
    launcher = os.path.join(args.build_dir, "measure_run")
    prefix = (["taskset", "-c", args.cpus] if args.cpus else []) + [launcher, "--pipe"]
    for key in [k for k in os.environ if k.startswith("PROFILE_CHECK_") or k.startswith("GTEST_")]:
        del os.environ[key]

    commands = {}
    for label, runner_args, gtest_args, floor_args, _ in rows():
        commands[(label, "runner")] = [runner, *runner_args]
        commands[(label, "gtest")] = [gtest, *gtest_args]
        if floor_args:
            commands[(label, "floor")] = [runner, *floor_args]

    times = {key: [] for key in commands}
    for argv in commands.values():  # warm the page cache
        run_once(prefix, argv)
    for _ in range(args.rounds):
        for key, argv in commands.items():
            times[key].append(run_once(prefix, argv))

    cpus = subprocess.run([*(["taskset", "-c", args.cpus] if args.cpus else []), "nproc"],
                          capture_output=True, text=True).stdout.strip()
    print(f"{args.rounds} rounds, interleaved, medians; {cpus} processors"
          f"{' (pinned to ' + args.cpus + ')' if args.cpus else ''}; standard output into a pipe\n")
    print("| workload | runner | GoogleTest | runner ÷ GoogleTest | thread floor | runner ÷ floor |")
    print("|---|---:|---:|---:|---:|---:|")

    def shown(seconds, size):
        text = f"{seconds * 1e3:.1f} ms"
        return text + (f" ({size / MIB / seconds:,.0f} MiB/s)" if size else "")

    for label, _, _, floor_args, size in rows():
        ours = statistics.median(times[(label, "runner")])
        theirs = statistics.median(times[(label, "gtest")])
        floor_cells = "| |"
        if floor_args:
            floor = statistics.median(times[(label, "floor")])
            floor_cells = f"| {shown(floor, 0)} | {ours / floor:.2f}× |"
        print(f"| {label} | {shown(ours, size)} | {shown(theirs, size)} | {ours / theirs:.2f}× {floor_cells}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The runner beside GoogleTest on the same workloads, and beside its thread floor.

Runs every command of every row once per round, the rounds interleaved so that machine noise hits
all of them alike, and prints a markdown table: the median wall time of each command, and each
ratio as the median of the per-round ratios with their 10th to 90th percentile spread, beside the
goal the row is held to. Standard output of every run is a pipe that the launcher reads and
discards.

    python3 bench/peers/peers.py [BUILD_DIR] [--rounds N] [--cpus LIST] [--only WORDS]

--cpus pins the runs to the given processors (taskset -c LIST), so that both sides see the same
processors; the runner's default worker count then follows the pinned set. --only keeps the rows
whose label contains one of the comma-separated words.

Both executables are first copied into one fresh temporary directory and run from there, so that
they start from the same state of the page cache: on this kind of machine an executable linked hours
ago can take up to a fifth longer to start than a fresh copy of itself, which alone would move the
start-up rows by as much.

Rows: N trivial checks (the runner's default worker count, GoogleTest one after another, and the
thread floor: N threads created and joined, as many alive at once as the runner's default worker
count, collected in the order they finish); the listing of 10,000 checks; the start-up of a run of
one trivial check and of its listing, beside their floors (the same executable creating and joining
one thread, and doing nothing), the floor's own ratio to GoogleTest printed with the goal; 1,000
checks of 100 us and of 1 ms of their own processor time; 100 MiB of output through std::cout in
1 KiB lines from 1 and from 100 checks, not captured (the runner with --no-capture, GoogleTest
plain) and captured from 100 (the runner's default capture, GoogleTest's CaptureStdout), a passing
check's output dropped in both.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

MIB = 1024 * 1024


class Row:
    def __init__(self, label, runner, gtest, floor=None, size=0, goal=None):
        self.label = label
        self.runner = runner  # runner_peer arguments
        self.gtest = gtest  # gtest_peer arguments
        self.floor = floor  # runner_peer arguments of the floor, or None
        self.size = size  # bytes of output, for the rate
        self.goal = goal  # ("gtest" or "floor", the largest ratio held to), or None: keep


def rows():
    table = []
    for count, goal in ((100, None), (1000, 1.2), (10000, 1.15)):
        table.append(Row(f"{count:,} trivial checks", ["trivial", str(count)], ["trivial", str(count)],
                         floor=["thread_floor", str(count)], goal=("floor", goal) if goal else None))
    table.append(Row("--list of 10,000", ["trivial", "10000", "--list"],
                     ["trivial", "10000", "--gtest_list_tests"], goal=("gtest", 0.8)))
    # The floor of a start-up: the same executable creating and joining one thread, and doing
    # nothing at all.
    table.append(Row("start-up, one check", ["trivial", "1"], ["trivial", "1"], floor=["thread_floor", "1"],
                     goal=("gtest", 1.0)))
    table.append(Row("start-up, --list", ["trivial", "1", "--list"], ["trivial", "1", "--gtest_list_tests"],
                     floor=["nothing", "1"], goal=("gtest", 0.8)))
    table.append(Row("1,000 checks of 100 µs", ["busy_100us", "1000"], ["busy_100us", "1000"]))
    table.append(Row("1,000 checks of 1 ms", ["busy_1ms", "1000"], ["busy_1ms", "1000"]))
    for checks in (1, 100):
        table.append(Row(f"100 MiB output from {checks}, not captured", ["output", str(checks), "--no-capture"],
                         ["output", str(checks)], size=100 * MIB, goal=("gtest", 1.0)))
    table.append(Row("100 MiB output from 100, captured", ["output", "100"], ["output_captured", "100"],
                     size=100 * MIB))
    return table


def run_once(prefix, argv):
    result = subprocess.run([*prefix, *argv], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(argv)} ended with status {result.returncode}")
    return int(result.stdout.split()[0]) / 1e9


def percentile(values, fraction):
    ordered = sorted(values)
    position = fraction * (len(ordered) - 1)
    low = int(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def ratio_cell(ours, theirs):
    """Median of the per-round ratios, with their 10th to 90th percentile spread."""
    ratios = [a / b for a, b in zip(ours, theirs)]
    return (statistics.median(ratios),
            f"{statistics.median(ratios):.2f}× ({percentile(ratios, 0.1):.2f}..{percentile(ratios, 0.9):.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="build/default")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpus", help="processors to pin every run to, as taskset -c takes them")
    parser.add_argument("--only", help="comma-separated words: keep the rows whose label has one")
    args = parser.parse_args()

    copies = tempfile.TemporaryDirectory(prefix="peers-")
    runner = shutil.copy2(os.path.join(args.build_dir, "runner_peer"), copies.name)
    gtest = shutil.copy2(os.path.join(args.build_dir, "gtest_peer"), copies.name)
    launcher = os.path.join(args.build_dir, "measure_run")
    pin = ["taskset", "-c", args.cpus] if args.cpus else []
    prefix = pin + [launcher, "--pipe"]
    for key in [k for k in os.environ if k.startswith("PROFILE_CHECK_") or k.startswith("GTEST_")]:
        del os.environ[key]

    table = rows()
    if args.only:
        words = args.only.split(",")
        table = [row for row in table if any(word in row.label for word in words)]
    commands = {}
    for row in table:
        commands[(row.label, "runner")] = [runner, *row.runner]
        commands[(row.label, "gtest")] = [gtest, *row.gtest]
        if row.floor:
            commands[(row.label, "floor")] = [runner, *row.floor]

    times = {key: [] for key in commands}
    for argv in commands.values():  # warm the page cache
        run_once(prefix, argv)
    for _ in range(args.rounds):
        for key, argv in commands.items():
            times[key].append(run_once(prefix, argv))

    cpus = subprocess.run([*pin, "nproc"], capture_output=True, text=True).stdout.strip()
    load = " ".join(f"{value:.1f}" for value in os.getloadavg())
    print(f"{args.rounds} rounds, interleaved; times are medians, ratios the median of the rounds' ratios "
          f"with their 10th..90th percentiles; {cpus} processors"
          f"{' (pinned to ' + args.cpus + ')' if args.cpus else ''}; standard output into a pipe; "
          f"load average after the run {load}\n")
    print("| workload | runner | GoogleTest | runner ÷ GoogleTest | floor | runner ÷ floor | goal |")
    print("|---|---:|---:|---:|---:|---:|---|")

    def shown(seconds, size):
        text = f"{seconds * 1e3:.1f} ms"
        return text + (f" ({size / MIB / seconds:,.0f} MiB/s)" if size else "")

    for row in table:
        ours = times[(row.label, "runner")]
        theirs = times[(row.label, "gtest")]
        gtest_ratio, gtest_cell = ratio_cell(ours, theirs)
        floor_cells = "| | |"
        floor_ratio = None
        floor_to_gtest = None
        if row.floor:
            floor = times[(row.label, "floor")]
            floor_ratio, floor_text = ratio_cell(ours, floor)
            floor_to_gtest, _ = ratio_cell(floor, theirs)
            floor_cells = f"| {shown(statistics.median(floor), 0)} | {floor_text} |"
        goal = "keep"
        if row.goal:
            against, limit = row.goal
            reached = (floor_ratio if against == "floor" else gtest_ratio) <= limit
            goal = f"÷ {'floor' if against == 'floor' else 'GoogleTest'} ≤ {limit:.2f}: {'met' if reached else 'not met'}"
            if floor_to_gtest is not None and against == "gtest":
                goal += f" (floor ÷ GoogleTest {floor_to_gtest:.2f}×)"
        print(f"| {row.label} | {shown(statistics.median(ours), row.size)} | "
              f"{shown(statistics.median(theirs), row.size)} | {gtest_cell} {floor_cells} {goal} |")


if __name__ == "__main__":
    main()

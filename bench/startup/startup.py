#!/usr/bin/env python3
"""Whole-process start-up of profile-report-check beside a one-test GoogleTest binary.

Runs each command many times, interleaved so that machine noise hits all of them alike, and prints
the median and spread of the wall time and the peak resident memory of each, with the ratios to
the GoogleTest binary's matching command: its run for a run, its listing for a listing.

    python3 bench/startup/startup.py [BUILD_DIR] [--runs N]

Both executables are first copied into one fresh temporary directory and run from there, so that
they start from the same state of the page cache: an executable linked hours ago can take up to a
fifth longer to start than a fresh copy of itself.
"""
import argparse
import os
import shutil
import subprocess
import statistics
import sys
import tempfile


def run_once(launcher, argv):
    """Wall time in seconds and peak resident memory in KiB of one run of argv."""
    result = subprocess.run([launcher, *argv], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(argv)} ended with status {result.returncode}")
    nanoseconds, peak = result.stdout.split()
    return int(nanoseconds) / 1e9, int(peak)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", nargs="?", default="build/default")
    parser.add_argument("--runs", type=int, default=300)
    args = parser.parse_args()

    copies = tempfile.TemporaryDirectory(prefix="startup-")
    program = shutil.copy2(os.path.join(args.build_dir, "profile-report-check"), copies.name)
    baseline = shutil.copy2(os.path.join(args.build_dir, "startup_gtest_baseline"), copies.name)
    launcher = os.path.join(args.build_dir, "measure_run")
    commands = {
        "one-test GoogleTest binary": [baseline],
        "one-test GoogleTest --gtest_list_tests": [baseline, "--gtest_list_tests"],
        "profile-report-check": [program],
        "profile-report-check --list": [program, "--list"],
        "profile-report-check --format json": [program, "-Zunstable-options", "--format", "json"],
    }
    environment_keys = [k for k in os.environ if k.startswith("PROFILE_CHECK_")]
    for key in environment_keys:
        del os.environ[key]
    # The JSON format is an experimental option.
    os.environ["PROFILE_CHECK_UNSTABLE"] = "1"

    times = {name: [] for name in commands}
    memory = {name: [] for name in commands}
    for _ in range(10):  # warm the page cache
        for argv in commands.values():
            run_once(launcher, argv)
    for _ in range(args.runs):
        for name, argv in commands.items():
            elapsed, peak = run_once(launcher, argv)
            times[name].append(elapsed)
            memory[name].append(peak)

    def baseline_of(name):
        return "one-test GoogleTest --gtest_list_tests" if "list" in name else "one-test GoogleTest binary"

    print(f"{args.runs} runs each, interleaved; wall time per run; ratios to the GoogleTest binary's run, "
          "listings to its listing\n")
    print(f"{'command':38} {'median':>9} {'p10..p90':>17} {'ratio':>6} {'peak RSS':>9} {'ratio':>6}")
    for name in commands:
        base_time = statistics.median(times[baseline_of(name)])
        base_memory = max(memory[baseline_of(name)])
        samples = sorted(times[name])
        median = statistics.median(samples)
        low = samples[len(samples) // 10]
        high = samples[len(samples) * 9 // 10]
        peak = max(memory[name])
        print(f"{name:38} {median * 1e3:7.3f}ms {low * 1e3:7.3f}..{high * 1e3:6.3f}ms "
              f"{median / base_time:6.2f} {peak / 1024:7.2f}MiB {peak / base_memory:6.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Build CPU of check files written with <profile_check/check.hpp> beside the same checks written
with GoogleTest: CPU seconds (user plus system) of compiling one file of N checks each way, at -O2 -g,
and the ratio. Each check makes a vector, asserts on its size, expects a text and asserts a near
equality, in the one form each framework offers.

    python3 bench/check_cpu/check_cpu.py [--compiler g++] [--checks 20 200 1000] [--tour] [--lines]

With --tour it also compiles the tour of examples/consumer/checks/tour.cpp and the same checks
written with GoogleTest (bench/check_cpu/tour_gtest.cpp), and counts their lines of code (neither
blank nor comment lines): the runner's with the main of examples/consumer/checks/main.cpp
(GoogleTest's comes from gtest_main), and both without the tour's benchmark too, which GoogleTest
has no form for. --lines counts the lines only.
"""
import argparse
import os
import pathlib
import resource
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]


def runner_file(count: int) -> str:
    lines = ["#include <profile_check/check.hpp>", "#include <string>", "#include <vector>", "namespace bench {"]
    for i in range(count):
        lines.append(
            f"PRC_CHECK(check_{i}) {{ std::vector<int> v{{1, {i}}}; prc::assert_eq(v.size(), 2u); "
            f'prc::expect_eq(std::string("a{i}"), "a{i}"); prc::assert_near(0.1 * {i}, 0.1 * {i}, 1e-9); }}')
    lines.append("}")
    return "\n".join(lines) + "\n"


def gtest_file(count: int) -> str:
    lines = ["#include <gtest/gtest.h>", "#include <string>", "#include <vector>"]
    for i in range(count):
        lines.append(
            f"TEST(Bench, check_{i}) {{ std::vector<int> v{{1, {i}}}; ASSERT_EQ(v.size(), 2u); "
            f'EXPECT_EQ(std::string("a{i}"), "a{i}"); ASSERT_NEAR(0.1 * {i}, 0.1 * {i}, 1e-9); }}')
    return "\n".join(lines) + "\n"


def compile_cpu(compiler: str, source: pathlib.Path) -> float:
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([compiler, "-std=c++20", "-O2", "-g", f"-I{ROOT / 'include'}", f"-I{ROOT}",
                    f"-I{ROOT / 'examples' / 'consumer'}", "-c", str(source), "-o", os.devnull], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compiler", default="g++")
    parser.add_argument("--checks", type=int, nargs="+", default=[20, 200, 1000])
    parser.add_argument("--tour", action="store_true")
    parser.add_argument("--lines", action="store_true", help="only count the lines of the tour and its twin")
    arguments = parser.parse_args()
    if arguments.lines:
        print_tour_lines()
        return
    print("| checks | runner (s) | GoogleTest (s) | runner ÷ GoogleTest |")
    print("|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as scratch:
        for count in arguments.checks:
            runner = pathlib.Path(scratch) / f"runner_{count}.cpp"
            gtest = pathlib.Path(scratch) / f"gtest_{count}.cpp"
            runner.write_text(runner_file(count))
            gtest.write_text(gtest_file(count))
            runner_seconds = compile_cpu(arguments.compiler, runner)
            gtest_seconds = compile_cpu(arguments.compiler, gtest)
            print(f"| {count} | {runner_seconds:.2f} | {gtest_seconds:.2f} | {runner_seconds / gtest_seconds:.2f}× |")
    if arguments.tour:
        runner_seconds = compile_cpu(arguments.compiler, TOUR)
        gtest_seconds = compile_cpu(arguments.compiler, TOUR_GTEST)
        print(f"| the tour | {runner_seconds:.2f} | {gtest_seconds:.2f} | {runner_seconds / gtest_seconds:.2f}× |")
        print_tour_lines()


TOUR = ROOT / "examples" / "consumer" / "checks" / "tour.cpp"
TOUR_MAIN = ROOT / "examples" / "consumer" / "checks" / "main.cpp"
TOUR_GTEST = ROOT / "bench" / "check_cpu" / "tour_gtest.cpp"


def is_code(line: str) -> bool:
    return bool(line.strip()) and not line.strip().startswith("//")


def code_lines(source: pathlib.Path) -> int:
    return sum(1 for line in source.read_text().splitlines() if is_code(line))


def benchmark_lines(source: pathlib.Path) -> int:
    """Lines of code of the PRC_BENCHMARK declarations of `source`, each from the macro to the brace
    that closes it at the start of a line."""
    count = 0
    inside = False
    for line in source.read_text().splitlines():
        inside = inside or line.startswith("PRC_BENCHMARK(")
        if inside and is_code(line):
            count += 1
        if inside and line.rstrip() == "}":
            inside = False
    return count


def print_tour_lines() -> None:
    tour, main, benchmark, gtest = code_lines(TOUR), code_lines(TOUR_MAIN), benchmark_lines(TOUR), code_lines(TOUR_GTEST)
    print("lines of code (neither blank nor comment lines):")
    print(f"  runner: tour.cpp {tour} (its benchmark {benchmark} of them) + main.cpp {main} = {tour + main}")
    print(f"  GoogleTest: tour_gtest.cpp {gtest} (its main from gtest_main)")
    print(f"  the same checks, without the benchmark GoogleTest has no form for: runner {tour + main - benchmark}, "
          f"GoogleTest {gtest}")


if __name__ == "__main__":
    main()

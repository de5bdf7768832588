#!/usr/bin/env python3
"""Benchmarks dynamic-arrays on large input, against three baselines.

The programs, run side by side and interleaved (A B C C B A ...) after a
round that is not timed, output to /dev/null, from a file and from a pipe
(`cat FILE | PROGRAM`):
  - dynamic-arrays, the program;
  - bench-movement-floor, BASELINE: the data movement no run can avoid,
    made with the program's own means, and nothing else: from a file, the
    program's segments read with pread(2) on as many threads as the program
    starts, into buffers placed as the program's; from a pipe, the
    program's blocks; every entry of an array obtained as the program
    obtains it written once and summed as it is written; as much output,
    through the program's writer. It does not parse. What the program takes
    beyond it, on the same processors, is the program's own work;
  - bench-parsing-floor, BASELINE: a bare read(2)-and-parse loop, byte at a
    time, without the array: what a plain parser costs;
  - bench-textbook, BASELINE: the dialogue written with std::cin tied to
    std::cout (a few runs only: it is slow).

It reports:
  1. For N numbers (10,000,000 by default): medians of wall time, numbers per
     second and peak memory, and the ratios between the programs. With
     --against, another build of the program runs in the same rounds. Then
     N numbers from 0 to 999, the program (and --against) with the
     movement floor.
  2. The same numbers with CRLF line ends and with a blank before each
     newline, against the plain input.
  3. A count at the upper bound, 2,147,483,647, whose entries never come, and
     how fast its prompts reach /dev/null.
  4. Instructions and branch mispredicts per number, for the program and the
     parsing floor, on both inputs, and which of the reader's paths the
     program's count is for: from perf stat where perf can count them,
     otherwise simulated by valgrind's cachegrind on the first 1,000,000
     numbers.
  5. The program (and --against) on 1, 4 and all of the processors it may
     use (taskset), each beside the movement floor on the same ones, at N
     numbers and at the scaling table's largest size, 11 rounds at least;
     its ratios are the medians of those within each round. Then N numbers
     from a file with the output into /dev/null, a regular file and a pipe
     read by cat on a processor of its own, the program on one processor
     and on all the others, each beside the floor.
  6. Scaling: counts of 10^3 to 10^8 (--scaling-max) from a file and a pipe:
     time per number on all the processors, peak memory beyond the array,
     and the ratio to the movement floor on 1, 4 and all of them; the
     textbook form up to the size where a run passes --textbook-limit
     seconds. It draws them as a plot, where matplotlib is installed.
  7. With --full-range only: a count of 2,147,483,647 with all its entries,
     from the generator through a pipe: time, peak memory, and whether the
     sum is exact. It needs 8 GiB for the array and takes minutes.

The inputs come from bench-generate, seeded, and are kept in DIR/bench-data
(--data), for --build DIR. Which path the program reads with is
bench-which-path's to say, built from the program's own io/.
The report goes to DIR/bench-report: report.md, every table in Markdown
under a stamp naming the commit, the date and the machine; the plot,
scaling.svg; and readme.md, the stamp with the scaling table, which
--update-readme puts in the README's performance section, with the plot in
bench/scaling.svg. That step runs nothing, and it refuses a report of a
checkout with uncommitted changes, or of a commit whose program (main.cpp,
io/, memory/, and the build's CMakeLists.txt and cmake/) differs from
HEAD's.

This file reads the command line and runs the parts in turn; measuring.py
runs and measures the programs, report.py makes each part of the report,
and readme.py puts the scaling table in the README.

Usage: bench/run.py [--build DIR] [--numbers N] [--runs K] [--against PROGRAM]
                    [--scaling-max EXPONENT] [--full-range] [--out DIR]
                    [--data DIR]
       bench/run.py [--build DIR] --update-readme
"""

import argparse
import json
import os
import shutil
import sys

from measuring import SEED, SEPARATORS, TIME, git, make_input, make_variant
from report import (
    AGAINST, MOVEMENT, OURS, PARSING, Report, TEXTBOOK, check_same_output,
    comparison, destinations, full_range, per_number, plot, processors,
    scaling, separators, stamp, stamp_line, upper_bound)
from readme import update_readme


PLACES = {"--against": "OTHER/dynamic-arrays", "--out": "DIR", "--data": "DIR"}


def shown_command(argv):
    """The command line, as the report shows it: without the places on
    this machine that its options name."""
    shown = []
    hidden = None
    for argument in argv:
        if hidden:
            shown.append(hidden)
            hidden = None
            continue
        name, equals, _ = argument.partition("=")
        if name in PLACES:
            if equals:
                argument = f"{name}={PLACES[name]}"
            else:
                hidden = PLACES[name]
        shown.append(argument)
    return "`" + " ".join(["bench/run.py"] + shown) + "`"


def against_build(program):
    """What the --against program is a build of: the commit of the work
    tree it lies in, where it lies in one, or None without --against."""
    if not program:
        return None
    commit = git("rev-parse", "--short", "HEAD",
                 where=os.path.dirname(os.path.abspath(program)))
    if not commit:
        return "a build from outside any git work tree"
    return f"the build in a work tree of commit {commit}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", metavar="DIR",
                        help="where the report goes; DIR/bench-report by "
                             "default, for --build DIR")
    parser.add_argument("--data", metavar="DIR",
                        help="where the inputs are kept; DIR/bench-data by "
                             "default, for --build DIR")
    parser.add_argument("--numbers", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=21,
                        help="runs of the program and the floors per mode")
    parser.add_argument("--textbook-runs", type=int, default=1)
    parser.add_argument("--separator-runs", type=int, default=7)
    parser.add_argument("--upper-bound-runs", type=int, default=3)
    parser.add_argument("--against", metavar="PROGRAM",
                        help="another build of dynamic-arrays, to compare")
    parser.add_argument("--scaling-max", type=int, default=8,
                        metavar="EXPONENT",
                        help="largest size of the scaling table, as a power "
                             "of 10; 0 leaves the table out")
    parser.add_argument("--textbook-limit", type=float, default=3.0,
                        help="seconds after which the textbook form is not "
                             "run at larger sizes")
    parser.add_argument("--full-range", action="store_true",
                        help="also 2,147,483,647 numbers through a pipe")
    parser.add_argument("--update-readme", action="store_true",
                        help="run nothing: put the last report's scaling "
                             "table and plot in the README")
    args = parser.parse_args()
    out = args.out or os.path.join(args.build, "bench-report")
    if args.update_readme:
        update_readme(out)
        return
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: apt-get install time")

    programs = {
        OURS: os.path.join(args.build, "dynamic-arrays"),
        MOVEMENT: os.path.join(args.build, "bench-movement-floor"),
        PARSING: os.path.join(args.build, "bench-parsing-floor"),
        TEXTBOOK: os.path.join(args.build, "bench-textbook"),
        "generate": os.path.join(args.build, "bench-generate"),
    }
    if args.against:
        programs[AGAINST] = args.against
    # A report left from an earlier run must not pass for this one's.
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    measured = stamp(args.build)
    report = Report()
    report.add("# dynamic-arrays: make bench\n")
    report.add(stamp_line(measured) + "\n")
    command = shown_command(sys.argv[1:])
    report.add(f"Command: {command}\n")
    against = against_build(args.against)
    if against:
        report.add(f"The --against program: {against}.\n")

    data = args.data or os.path.join(args.build, "bench-data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, f"numbers-{args.numbers}-{SEED}.txt")
    make_input(programs["generate"], path, args.numbers)
    variants = {}
    for label, separator in SEPARATORS.items():
        suffix = "crlf" if separator == b"\r\n" else "blank-newline"
        variants[label] = path.replace(".txt", f"-{suffix}.txt")
        make_variant(path, variants[label], separator)
    size = os.path.getsize(path)
    report.add(f"Input: {args.numbers:,} numbers, {size / 2**20:.1f} MiB, "
               f"seed {SEED}; output to /dev/null.\n")
    identical = [OURS] + ([AGAINST] if args.against else []) + [
        PARSING, TEXTBOOK]
    check_same_output(report, {n: programs[n] for n in identical}, path,
                      "program, parsing floor and textbook, plain input")
    for label, variant in variants.items():
        check_same_output(report, {n: programs[n] for n in (OURS, PARSING)},
                          variant, f"program and parsing floor, {label}")

    small = os.path.join(data, f"small-numbers-{args.numbers}-{SEED}.txt")
    make_input(programs["generate"], small, args.numbers, small=True)
    check_same_output(report, {n: programs[n] for n in identical[:-1]},
                      small, "program and parsing floor, numbers from 0 "
                      "to 999")

    comparison(report, args, programs, path)
    # Short tokens, where the cost of each token, not of each digit, decides.
    comparison(report, args, programs, small, ", from 0 to 999,", [MOVEMENT])
    separators(report, args, programs, path, variants)
    upper_bound(report, args, programs, data)
    per_number(report, args, programs,
               {"uniform": path, "0 to 999": small}, data)
    if shutil.which("taskset"):
        processors(report, args, programs, data)
        destinations(report, args, programs, path)
    else:
        report.heading("Processors, from a file")
        report.add("taskset is missing (util-linux): not measured.\n")
    if args.scaling_max >= 3:
        rows, table = scaling(report, args, programs, data)
        with open(os.path.join(out, "scaling.json"), "w") as f:
            json.dump(rows, f, indent=1)
        plotted = plot(rows, os.path.join(out, "scaling.svg"))
        if plotted:
            report.add("\n![Time per number](scaling.svg)")
        with open(os.path.join(out, "readme.md"), "w") as f:
            f.write(stamp_line(measured) + f" Command: {command}. "
                    "Nanoseconds per number, medians, on all the "
                    "processors; the program's peak memory beyond its "
                    "array; its time over the movement floor's on the same "
                    "processors, for 1, 4 and all of them, paired round by "
                    "round"
                    + (f"; and its time over the --against program's, "
                       f"{against}, in the same rounds" if against else "")
                    + ".\n\n" + table
                    + "\n\n![Time per number against the count of numbers, "
                    "from a file and from a pipe](bench/scaling.svg)\n")
        with open(os.path.join(out, "stamp.json"), "w") as f:
            json.dump(measured, f, indent=1)
    if args.full_range:
        full_range(report, programs)
    with open(os.path.join(out, "report.md"), "w") as f:
        f.write(report.text())
    print(f"\nreport written to {os.path.join(out, 'report.md')}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Benchmarks dynamic-arrays on large piped input.

Makes a seeded input of N numbers, one a line, then runs, side by side and
interleaved (A B A B ...):
  - dynamic-arrays, the program;
  - bench-floor, BASELINE: a bare read(2)-and-parse loop, byte at a time,
    the least work a plain parser does;
  - bench-textbook, BASELINE: std::cin tied to std::cout (a few runs only:
    it is slow),
each from a file and from a pipe (`cat FILE | PROGRAM`), output to /dev/null.
Prints median wall time, numbers per second and peak memory, and the ratios
between them. Then:
  - the same numbers with CRLF line ends and with a blank before each
    newline, against the plain input;
  - a count at the upper bound, 2,147,483,647, whose entries never come, and
    how fast its prompts reach /dev/null;
  - instructions and branch mispredicts per number, for the program and the
    floor: from perf stat where perf can count them, otherwise simulated by
    valgrind's cachegrind on the first 1,000,000 numbers.

Usage: bench/run.py [--build DIR] [--numbers N] [--runs K]
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEED = 20261220
TIME = "/usr/bin/time"  # GNU time, Debian package "time"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1
TAIL = " myArray (after delete) == 0\n myArray (as nullptr) == 0\nDone!\n"
SEPARATORS = {"CRLF line ends": b"\r\n", "blank, then newline": b" \n"}


def make_input(path, numbers):
    """Writes the count, then `numbers` random ints over the whole range."""
    if os.path.exists(path):
        return
    rng = random.Random(SEED)
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(f"{numbers}\n")
        chunk = 1_000_000
        for start in range(0, numbers, chunk):
            count = min(chunk, numbers - start)
            f.write("\n".join(str(rng.randint(INT_MIN, INT_MAX))
                              for _ in range(count)))
            f.write("\n")
    os.replace(tmp, path)


def make_variant(source, path, separator):
    """Writes `source` with every newline replaced by `separator`."""
    if os.path.exists(path):
        return
    tmp = path + ".tmp"
    with open(source, "rb") as f, open(tmp, "wb") as out:
        for block in iter(lambda: f.read(1 << 24), b""):
            out.write(block.replace(b"\n", separator))
    os.replace(tmp, path)


def make_prefix(source, path, numbers):
    """Writes the first `numbers` numbers of `source`, with their count."""
    if os.path.exists(path):
        return
    with open(source) as f, open(path, "w") as out:
        f.readline()
        out.write(f"{numbers}\n")
        for _ in range(numbers):
            out.write(f.readline())


def run_once(program, path, piped):
    """Runs `program` on the input, output to /dev/null.

    Returns (seconds, peak RSS in bytes). The peak comes from /usr/bin/time:
    a child's ru_maxrss starts from its parent's RSS at fork, so this
    script's own memory would be counted if it measured the child itself.
    """
    with tempfile.NamedTemporaryFile("r") as report:
        command = [TIME, "-f", "%M", "-o", report.name, program]
        start = time.perf_counter()
        if piped:
            cat = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
            child = subprocess.Popen(command, stdin=cat.stdout,
                                     stdout=subprocess.DEVNULL)
            cat.stdout.close()
        else:
            with open(path, "rb") as f:
                child = subprocess.Popen(command, stdin=f,
                                         stdout=subprocess.DEVNULL)
        child.wait()
        seconds = time.perf_counter() - start
        if piped:
            cat.wait()
        if child.returncode != 0:
            sys.exit(f"{program} exited with {child.returncode}")
        return seconds, int(report.read().split()[-1]) * 1024


def output_digest(program, path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        child = subprocess.Popen([program], stdin=f, stdout=subprocess.PIPE)
        for block in iter(lambda: child.stdout.read(1 << 20), b""):
            digest.update(block)
    if child.wait() != 0:
        sys.exit(f"{program} exited with {child.returncode}")
    return digest.hexdigest()


def check_same_output(programs, path, what):
    digests = {name: output_digest(p, path) for name, p in programs.items()}
    same = len(set(digests.values())) == 1
    print(f"standard output byte-identical ({what}): "
          + ("yes" if same else f"NO {digests}"))
    if not same:
        sys.exit(1)


def interleaved(runs, path_of, piped):
    """Runs [(name, program, times)] in turn, `times` rounds each at most.

    Returns {name: ([seconds], [peak bytes])}."""
    results = {name: ([], []) for name, _, _ in runs}
    for round_ in range(max(times for _, _, times in runs)):
        for name, program, times in runs:
            if round_ < times:
                seconds, peak = run_once(program, path_of(name), piped)
                results[name][0].append(seconds)
                results[name][1].append(peak)
    return results


def perf_counts(program, path):
    """(instructions, branch misses) from perf stat, or None."""
    if shutil.which("perf") is None:
        return None
    with open(path, "rb") as f:
        done = subprocess.run(
            ["perf", "stat", "-x,", "-e", "instructions:u,branch-misses:u",
             program], stdin=f, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
    counts = {}
    for line in done.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[0].strip().isdigit():
            counts[fields[2].split(":")[0]] = int(fields[0])
    if "instructions" not in counts or "branch-misses" not in counts:
        return None
    return counts["instructions"], counts["branch-misses"]


def cachegrind_counts(program, path):
    """(instructions, branch mispredicts) simulated by cachegrind."""
    with open(path, "rb") as f, tempfile.NamedTemporaryFile() as out:
        done = subprocess.run(
            ["valgrind", "--tool=cachegrind", "--cache-sim=no",
             "--branch-sim=yes", f"--cachegrind-out-file={out.name}",
             program], stdin=f, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
    instructions = mispredicts = None
    for line in done.stderr.splitlines():
        if "I   refs:" in line or "I refs:" in line:
            instructions = int(line.split(":")[1].replace(",", "").split()[0])
        if "Mispredicts:" in line:
            mispredicts = int(line.split(":")[1].replace(",", "").split()[0])
    return instructions, mispredicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--numbers", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=11,
                        help="runs of the program and the floor per mode")
    parser.add_argument("--textbook-runs", type=int, default=1)
    parser.add_argument("--separator-runs", type=int, default=7)
    parser.add_argument("--upper-bound-runs", type=int, default=3)
    args = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: apt-get install time")

    ours = "dynamic-arrays"
    floor = "floor (baseline)"
    textbook = "textbook (baseline)"
    programs = {
        ours: os.path.join(args.build, "dynamic-arrays"),
        floor: os.path.join(args.build, "bench-floor"),
        textbook: os.path.join(args.build, "bench-textbook"),
    }
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, f"numbers-{args.numbers}-{SEED}.txt")
    make_input(path, args.numbers)
    variants = {}
    for label, separator in SEPARATORS.items():
        suffix = "crlf" if separator == b"\r\n" else "blank-newline"
        variants[label] = path.replace(".txt", f"-{suffix}.txt")
        make_variant(path, variants[label], separator)
    size = os.path.getsize(path)
    print(f"input: {args.numbers:,} numbers, {size / 2**20:.1f} MiB, "
          f"seed {SEED}")
    check_same_output(programs, path, "the three, plain input")
    for label, variant in variants.items():
        check_same_output({n: programs[n] for n in (ours, floor)}, variant,
                          f"program and floor, {label}")

    array = 4 * args.numbers
    medians = {}
    for piped in (False, True):
        mode = "pipe" if piped else "file"
        results = interleaved(
            [(ours, programs[ours], args.runs),
             (floor, programs[floor], args.runs),
             (textbook, programs[textbook], args.textbook_runs)],
            lambda name: path, piped)
        print(f"\nfrom a {mode}:")
        print(f"  {'program':22s} {'runs':>4s} {'median s':>9s} "
              f"{'ns/number':>9s} {'numbers/s':>11s} {'peak MiB':>8s}")
        for name, (times, peaks) in results.items():
            median = statistics.median(times)
            medians[(mode, name)] = median
            print(f"  {name:22s} {len(times):4d} {median:9.3f} "
                  f"{median / args.numbers * 1e9:9.1f} "
                  f"{args.numbers / median:11.3e} {max(peaks) / 2**20:8.1f}")
        ratio = medians[(mode, ours)] / medians[(mode, floor)]
        print(f"  dynamic-arrays / floor:    {ratio:6.2f}x")
        print(f"  textbook / dynamic-arrays: "
              f"{medians[(mode, textbook)] / medians[(mode, ours)]:6.1f}x")
        extra = max(results[ours][1]) - array
        print(f"  peak memory beyond the {array / 2**20:.1f} MiB array: "
              f"{extra / 2**20:.1f} MiB")

    print("\nother separators, the program alone, against the plain input:")
    for piped in (False, True):
        mode = "pipe" if piped else "file"
        labels = ["plain"] + list(variants)
        files = dict(variants, plain=path)
        results = interleaved(
            [(label, programs[ours], args.separator_runs) for label in labels],
            lambda label: files[label], piped)
        plain = statistics.median(results["plain"][0])
        for label in labels:
            median = statistics.median(results[label][0])
            print(f"  from a {mode}, {label:20s} {median:7.3f} s "
                  f"{median / plain:5.2f}x")

    # A count at the upper bound, and input that ends at once.
    upper = os.path.join(data, "upper-bound.txt")
    with open(upper, "w") as f:
        f.write(f"{INT_MAX}\n")
    expected = (len("Dyanmic Memory: Arrays\n"
                    "How many numbers would you like to add? ")
                + 16 * INT_MAX + len("The sum is 0\n") + len(TAIL))
    times, peaks = interleaved(
        [(ours, programs[ours], args.upper_bound_runs)], lambda _: upper,
        False)[ours]
    median = statistics.median(times)
    print(f"\ncount {INT_MAX:,} with no entries, to /dev/null: "
          f"{expected / 1e9:.2f} GB of prompts")
    print(f"  runs {len(times)}, median {median:.2f} s, "
          f"{expected / median / 1e9:.2f} GB/s, "
          f"peak {max(peaks) / 2**20:,.0f} MiB "
          f"(array {4 * INT_MAX / 2**20:,.0f} MiB)")

    print("\nper number, from a file:")
    counted = {name: perf_counts(programs[name], path)
               for name in (ours, floor)}
    numbers = args.numbers
    source = "perf stat, user space"
    if None in counted.values():
        if shutil.which("valgrind") is None:
            print("  perf cannot count here, and valgrind is missing")
            return
        numbers = min(args.numbers, 1_000_000)
        prefix = os.path.join(data, f"prefix-{numbers}-{SEED}.txt")
        make_prefix(path, prefix, numbers)
        counted = {name: cachegrind_counts(programs[name], prefix)
                   for name in (ours, floor)}
        source = (f"perf cannot count here: cachegrind's simulation, first "
                  f"{numbers:,} numbers")
    print(f"  ({source})")
    for name, (instructions, mispredicts) in counted.items():
        print(f"  {name:22s} {instructions / numbers:7.1f} instructions "
              f"{mispredicts / numbers:6.3f} branch mispredicts")


if __name__ == "__main__":
    main()

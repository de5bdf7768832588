#!/usr/bin/env python3
"""Benchmarks dynamic-arrays on large piped input.

Makes a seeded input of N numbers, then runs, side by side and interleaved:
  - dynamic-arrays, the program;
  - bench-textbook, BASELINE: std::cin tied to std::cout;
  - bench-floor, BASELINE: a bare read(2)-and-parse loop, the least work the
    dialogue can do,
each from a file and from a pipe (`cat FILE | PROGRAM`), output to /dev/null.
Prints median wall time, numbers per second and peak memory, and the ratios
between them. Then times a count at the upper bound, 2,147,483,647, whose
entries never come, and prints how fast its prompts reach /dev/null.

Usage: bench/run.py [--build DIR] [--numbers N] [--runs K]
"""

import argparse
import hashlib
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

SEED = 20261220
TIME = "/usr/bin/time"  # GNU time, Debian package "time"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1
TAIL = " myArray (after delete) == 0\n myArray (as nullptr) == 0\nDone!\n"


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--numbers", type=int, default=10_000_000)
    parser.add_argument("--runs", type=int, default=7,
                        help="runs of the program and the floor per mode")
    parser.add_argument("--textbook-runs", type=int, default=3)
    parser.add_argument("--upper-bound-runs", type=int, default=3)
    args = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: apt-get install time")

    programs = {
        "dynamic-arrays": os.path.join(args.build, "dynamic-arrays"),
        "textbook (baseline)": os.path.join(args.build, "bench-textbook"),
        "floor (baseline)": os.path.join(args.build, "bench-floor"),
    }
    data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    os.makedirs(data, exist_ok=True)
    path = os.path.join(data, f"numbers-{args.numbers}-{SEED}.txt")
    make_input(path, args.numbers)
    size = os.path.getsize(path)
    print(f"input: {args.numbers:,} numbers, {size / 2**20:.1f} MiB, "
          f"seed {SEED}")

    digests = {name: output_digest(p, path) for name, p in programs.items()}
    same = len(set(digests.values())) == 1
    print("standard output byte-identical across the three: "
          + ("yes" if same else f"NO {digests}"))
    if not same:
        sys.exit(1)

    array = 4 * args.numbers
    results = {}
    for piped in (False, True):
        mode = "pipe" if piped else "file"
        times = {name: [] for name in programs}
        peaks = {name: [] for name in programs}
        for round_ in range(args.runs):
            for name, program in programs.items():
                if name.startswith("textbook") and round_ >= args.textbook_runs:
                    continue
                seconds, peak = run_once(program, path, piped)
                times[name].append(seconds)
                peaks[name].append(peak)
        print(f"\nfrom a {mode}:")
        print(f"  {'program':22s} {'runs':>4s} {'median s':>9s} "
              f"{'ns/number':>9s} {'numbers/s':>11s} {'peak MiB':>8s}")
        for name in programs:
            median = statistics.median(times[name])
            peak = max(peaks[name])
            results[(mode, name)] = (median, peak)
            print(f"  {name:22s} {len(times[name]):4d} {median:9.3f} "
                  f"{median / args.numbers * 1e9:9.1f} "
                  f"{args.numbers / median:11.3e} {peak / 2**20:8.1f}")
        ours, ours_peak = results[(mode, "dynamic-arrays")]
        textbook = results[(mode, "textbook (baseline)")][0]
        floor = results[(mode, "floor (baseline)")][0]
        print(f"  textbook / dynamic-arrays: {textbook / ours:6.1f}x "
              f"(goal: at least 20x)")
        print(f"  dynamic-arrays / floor:    {ours / floor:6.2f}x "
              f"(goal: at most 1.5x)")
        print(f"  peak memory beyond the {array / 2**20:.1f} MiB array: "
              f"{(ours_peak - array) / 2**20:.1f} MiB (goal: at most 8 MiB)")

    # A count at the upper bound, and input that ends at once.
    upper = os.path.join(data, "upper-bound.txt")
    with open(upper, "w") as f:
        f.write(f"{INT_MAX}\n")
    expected = (len("Dyanmic Memory: Arrays\n"
                    "How many numbers would you like to add? ")
                + 16 * INT_MAX + len("The sum is 0\n") + len(TAIL))
    times, peaks = [], []
    for _ in range(args.upper_bound_runs):
        seconds, peak = run_once(programs["dynamic-arrays"], upper, False)
        times.append(seconds)
        peaks.append(peak)
    median = statistics.median(times)
    print(f"\ncount {INT_MAX:,} with no entries, to /dev/null: "
          f"{expected / 1e9:.2f} GB of prompts")
    print(f"  runs {len(times)}, median {median:.2f} s, "
          f"{expected / median / 1e9:.2f} GB/s (goal: at least 1 GB/s), "
          f"peak {max(peaks) / 2**20:,.0f} MiB "
          f"(array {4 * INT_MAX / 2**20:,.0f} MiB)")


if __name__ == "__main__":
    main()

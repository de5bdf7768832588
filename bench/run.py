#!/usr/bin/env python3
"""Benchmarks dynamic-arrays on large input, against three baselines.

The programs, run side by side and interleaved (A B C C B A ...) after a
round that is not timed, output to /dev/null, from a file and from a pipe
(`cat FILE | PROGRAM`):
  - dynamic-arrays, the program;
  - bench-movement-floor, BASELINE: the data movement no run can avoid and
    nothing else: it reads every byte in the program's blocks, writes every
    entry of an array obtained as the program obtains it, sums it, and writes
    as much output; it does not parse. What the program takes beyond it is
    the program's own work;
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
  5. The program on 1, 2, 4 and all of the processors it may use
     (taskset), beside the movement floor, at N numbers and at the
     scaling table's largest size, 11 rounds at least; its ratios are the
     medians of those within each round.
  6. Scaling: counts of 10^3 to 10^8 (--scaling-max) from a file and a pipe:
     time per number, peak memory beyond the array and the ratio to the
     movement floor; the textbook form up to the size where a run passes
     --textbook-limit seconds. It draws them as a plot, where matplotlib
     is installed.
  7. With --full-range only: a count of 2,147,483,647 with all its entries,
     from the generator through a pipe: time, peak memory, and whether the
     sum is exact. It needs 8 GiB for the array and takes minutes.

The inputs come from bench-generate, seeded, and are kept in DIR/bench-data
(--data), for --build DIR.
The report goes to DIR/bench-report: report.md, every table in Markdown
under a stamp naming the commit, the date and the machine; the plot,
scaling.svg; and readme.md, the stamp with the scaling table, which
--update-readme puts in the README's performance section, with the plot in
bench/scaling.svg. That step runs nothing, and it refuses a report of a
checkout with uncommitted changes, or of a commit whose program (main.cpp,
io/, memory/) differs from HEAD's.

Usage: bench/run.py [--build DIR] [--numbers N] [--runs K] [--against PROGRAM]
                    [--scaling-max EXPONENT] [--full-range] [--out DIR]
                    [--data DIR]
       bench/run.py [--build DIR] --update-readme
"""

import argparse
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEED = 20261220
TIME = "/usr/bin/time"  # GNU time, Debian package "time"
INT_MAX = 2**31 - 1
HEAD = "Dyanmic Memory: Arrays\nHow many numbers would you like to add? "
TAIL = " myArray (after delete) == 0\n myArray (as nullptr) == 0\nDone!\n"
SEPARATORS = {"CRLF line ends": b"\r\n", "blank, then newline": b" \n"}
HERE = os.path.dirname(os.path.abspath(__file__))

OURS = "dynamic-arrays"
AGAINST = "against (--against)"
MOVEMENT = "movement floor"
PARSING = "parsing floor"
TEXTBOOK = "textbook"
ROOT = os.path.dirname(HERE)
# What the program is made of: a report of other code than this is no
# figure of it.
PROGRAM_PATHS = ("main.cpp", "io", "memory")
# Options whose values are places on the machine that ran the benchmark,
# shown in the report by what they name instead.
PLACES = {"--against": "OTHER/dynamic-arrays", "--out": "DIR", "--data": "DIR"}
README = os.path.join(ROOT, "README.md")
README_BEGIN = "<!-- make bench: begin -->"
README_END = "<!-- make bench: end -->"


class Report:
    """The report in Markdown, each part printed as it is made."""

    def __init__(self):
        self.parts = []

    def add(self, text):
        print(text, flush=True)
        self.parts.append(text)

    def heading(self, text):
        self.add(f"\n## {text}\n")

    def table(self, header, rows):
        """A Markdown table; the first column left-aligned, the rest right."""
        lines = ["| " + " | ".join(header) + " |",
                 "|" + "|".join([":---"] + ["---:"] * (len(header) - 1))
                 + "|"]
        lines += ["| " + " | ".join(str(cell) for cell in row) + " |"
                  for row in rows]
        text = "\n".join(lines)
        self.add(text)
        return text

    def text(self):
        return "\n".join(self.parts) + "\n"


def git(*args):
    done = subprocess.run(["git", "-C", ROOT, *args], capture_output=True,
                          text=True)
    return done.stdout.strip() if done.returncode == 0 else None


def stamp(build):
    """What was measured, where and when: {commit, dirty, date, machine,
    compiler}."""
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    compiler = "unknown compiler"
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    path = line.split("=", 1)[1].strip()
                    version = subprocess.run([path, "--version"],
                                             capture_output=True, text=True)
                    compiler = version.stdout.splitlines()[0]
                    break
    except (OSError, IndexError):
        pass
    return {
        "commit": git("rev-parse", "--short=12", "HEAD") or "unknown",
        "dirty": bool(git("status", "--porcelain", "--untracked-files=no")),
        "date": time.strftime("%Y-%m-%d", time.gmtime()),
        "machine": f"{model}, {os.cpu_count()} CPUs, Linux "
                   f"{os.uname().release}",
        "compiler": compiler,
    }


def stamp_line(s):
    return (f"Measured by `make bench` on commit {s['commit']}"
            + (" with uncommitted changes" if s["dirty"] else "")
            + f", {s['date']}, on {s['machine']}; built with {s['compiler']}.")


def make_input(generator, path, numbers, small=False):
    """Writes the count, then `numbers` seeded random ints, unless present:
    from the whole int range, or from 0 to 999 where `small`."""
    if os.path.exists(path):
        return
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        subprocess.run([generator] + (["--small"] if small else [])
                       + [str(numbers), str(SEED)], stdout=f,
                       stderr=subprocess.DEVNULL, check=True)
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


def run_piped(source, program, source_stderr=None, keep_tail=False):
    """Runs the command `source` into `program`, output to /dev/null, or
    only its last bytes kept if `keep_tail`.

    Returns (seconds, peak RSS in bytes, the last bytes or ""). The peak
    comes from /usr/bin/time: a child's ru_maxrss starts from its parent's
    RSS at fork, so this script's own memory would be counted if it measured
    the child itself."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        feeder = subprocess.Popen(source, stdout=subprocess.PIPE,
                                  stderr=source_stderr)
        child = subprocess.Popen(
            [TIME, "-f", "%M", "-o", report.name, *command_of(program)],
            stdin=feeder.stdout,
            stdout=subprocess.PIPE if keep_tail else subprocess.DEVNULL)
        feeder.stdout.close()
        tail = ""
        if keep_tail:
            tail = subprocess.run(["tail", "-c", "200"], stdin=child.stdout,
                                  capture_output=True, text=True).stdout
            child.stdout.close()
        child.wait()
        seconds = time.perf_counter() - start
        feeder.wait()
        if child.returncode != 0:
            sys.exit(f"{program} exited with {child.returncode}")
        return seconds, int(report.read().split()[-1]) * 1024, tail


def command_of(program):
    """A program's command: its path, or a list of words (taskset first)."""
    return program if isinstance(program, list) else [program]


def run_once(program, path, piped):
    """Runs `program` on the input, output to /dev/null: from the file, or
    through a pipe from `cat`. Returns (seconds, peak RSS in bytes)."""
    if piped:
        seconds, peak, _ = run_piped(["cat", path], program)
        return seconds, peak
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        with open(path, "rb") as f:
            child = subprocess.run(
                [TIME, "-f", "%M", "-o", report.name, *command_of(program)],
                stdin=f, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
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


def check_same_output(report, programs, path, what):
    digests = {name: output_digest(p, path) for name, p in programs.items()}
    same = len(set(digests.values())) == 1
    report.add(f"- standard output byte-identical ({what}): "
               + ("yes" if same else f"NO {digests}"))
    if not same:
        sys.exit(1)


def interleaved(runs, path_of, piped, warm_up=True):
    """Runs [(name, program, times)] in turn, `times` rounds each at most,
    after one round that is not timed (unless not `warm_up`).

    Returns {name: ([seconds], [peak bytes])}.

    On this VM, memory that a process frees goes back to the host about two
    seconds later, and the next process to take as much pays for it again:
    at 10^8 numbers that costs more than the program's own work. So a run
    should follow another one of its series closely, and the round that is
    not timed puts each series on the same footing, whatever ran before it.
    Programs whose runs take seconds go in series of their own."""
    results = {name: ([], []) for name, _, _ in runs}
    for round_ in range(-1 if warm_up else 0,
                        max(times for _, _, times in runs)):
        # Every other round backwards (A B C, C B A, ...), so that each
        # program follows each of the others as often.
        for name, program, times in runs[::1 if round_ % 2 == 0 else -1]:
            if round_ < times:
                seconds, peak = run_once(program, path_of(name), piped)
                if round_ >= 0:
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


def comparison(report, args, programs, path, what="", baselines=None):
    """Part 1: the program, --against, and the `baselines` (all three by
    default) on N numbers (`what` says which), from a file and a pipe."""
    array = 4 * args.numbers
    baselines = baselines or [MOVEMENT, PARSING, TEXTBOOK]
    names = [OURS] + ([AGAINST] if AGAINST in programs else []) + baselines
    # The textbook form is slow: a few runs, and no warm-up.
    timed = [name for name in names if name != TEXTBOOK]
    for piped in (False, True):
        mode = "pipe" if piped else "file"
        results = interleaved(
            [(name, programs[name], args.runs) for name in timed],
            lambda name: path, piped)
        if TEXTBOOK in names:
            results.update(interleaved(
                [(TEXTBOOK, programs[TEXTBOOK], args.textbook_runs)],
                lambda name: path, piped, warm_up=False))
        medians = {name: statistics.median(results[name][0])
                   for name in names}
        report.heading(f"{args.numbers:,} numbers{what} from a {mode}")
        rows = []
        for name in names:
            times, peaks = results[name]
            rows.append([name, len(times), f"{medians[name]:.3f}",
                         f"{medians[name] / args.numbers * 1e9:.1f}",
                         f"{args.numbers / medians[name]:.3e}",
                         f"{max(peaks) / 2**20:.1f}",
                         f"{medians[name] / medians[MOVEMENT]:.2f}x"])
        report.table(["program", "runs", "median s", "ns/number",
                      "numbers/s", "peak MiB", "/ movement floor"], rows)
        report.add("")
        if PARSING in names:
            for name in names[:names.index(MOVEMENT)]:
                report.add(f"- {name} / parsing floor: "
                           f"{medians[name] / medians[PARSING]:.2f}x")
        if AGAINST in programs:
            report.add(f"- {OURS} / {AGAINST}: "
                       f"{medians[OURS] / medians[AGAINST]:.3f}x")
        if TEXTBOOK in names:
            report.add(f"- textbook / {OURS}: "
                       f"{medians[TEXTBOOK] / medians[OURS]:.1f}x")
        extra = max(results[OURS][1]) - array
        report.add(f"- {OURS}'s peak memory beyond the "
                   f"{array / 2**20:.1f} MiB array: {extra / 2**20:.1f} MiB")


def separators(report, args, programs, path, variants):
    """Part 2: other separators, against the plain input."""
    report.heading("Other separators, the program alone, against the plain "
                   "input")
    rows = []
    for piped in (False, True):
        mode = "pipe" if piped else "file"
        labels = ["plain"] + list(variants)
        files = dict(variants, plain=path)
        results = interleaved(
            [(label, programs[OURS], args.separator_runs)
             for label in labels], lambda label: files[label], piped)
        plain = statistics.median(results["plain"][0])
        for label in labels:
            median = statistics.median(results[label][0])
            rows.append([f"from a {mode}, {label}", f"{median:.3f}",
                         f"{median / plain:.2f}x"])
    report.table(["input", "median s", "/ plain"], rows)


def upper_bound(report, args, programs, data):
    """Part 3: a count of 2^31 - 1 whose input ends at once."""
    upper = os.path.join(data, "upper-bound.txt")
    with open(upper, "w") as f:
        f.write(f"{INT_MAX}\n")
    expected = (len(HEAD) + 16 * INT_MAX + len("The sum is 0\n") + len(TAIL))
    # No warm-up: the block is never touched.
    times, peaks = interleaved(
        [(OURS, programs[OURS], args.upper_bound_runs)], lambda _: upper,
        False, warm_up=False)[OURS]
    median = statistics.median(times)
    report.heading(f"A count of {INT_MAX:,} with no entries, to /dev/null: "
                   f"{expected / 1e9:.2f} GB of prompts")
    report.table(["runs", "median s", "GB/s", "peak MiB", "array MiB"],
                 [[len(times), f"{median:.2f}",
                   f"{expected / median / 1e9:.2f}",
                   f"{max(peaks) / 2**20:,.0f}",
                   f"{4 * INT_MAX / 2**20:,.0f}"]])


def processor_has(*flags):
    """Whether /proc/cpuinfo lists every one of `flags` for this processor."""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(flags) <= set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return False


def reader_path(build):
    """Which of the reader's paths the build's program reads with, here."""
    cache = os.path.join(build, "CMakeCache.txt")
    text = ""
    if os.path.exists(cache):
        with open(cache) as f:
            text = f.read()
    if "DYNAMIC_ARRAYS_SCALAR_READER:BOOL=ON" in text:
        return "the exact path alone (SCALAR=1)"
    if platform.machine() not in ("x86_64", "AMD64"):
        return "the exact path alone (no fast path on this machine)"
    one_token = ("the SSE2 fast path one token a step, and the exact path "
                 "for the rest")
    if "DYNAMIC_ARRAYS_AVX2_READER:BOOL=OFF" in text:
        return one_token + " (built without the AVX2 path, AVX2=0)"
    if not processor_has("avx2", "bmi1", "bmi2", "popcnt"):
        return one_token + " (this processor has no AVX2 and BMI2)"
    return ("the AVX2 path, 64 bytes a step, the SSE2 fast path for what it "
            "stops before, and the exact path for the rest")


def per_number(report, args, programs, inputs, data):
    """Part 4: instructions and mispredicts per number, for each input of
    `inputs` ({label: path})."""
    report.heading("Per number, from a file")
    names = (OURS, PARSING)
    counted = {(label, name): perf_counts(programs[name], path)
               for label, path in inputs.items() for name in names}
    numbers = args.numbers
    source = "Counted by perf stat, in user space."
    if None in counted.values():
        if shutil.which("valgrind") is None:
            report.add("perf cannot count here, and valgrind is missing.")
            return
        numbers = min(args.numbers, 1_000_000)
        counted = {}
        for label, path in inputs.items():
            prefix = path
            if numbers < args.numbers:
                prefix = path.replace(".txt", f"-first-{numbers}.txt")
                make_prefix(path, prefix, numbers)
            for name in names:
                counted[(label, name)] = cachegrind_counts(programs[name],
                                                           prefix)
        source = (f"perf cannot count here: simulated by cachegrind, on the "
                  f"first {numbers:,} numbers of each input.")
    report.add(source + f" The program reads with {reader_path(args.build)}"
               "; it chooses its path at run time from the processor alone, "
               "and valgrind runs AVX2, so the count is for the path its "
               "runs take outside valgrind too. A file of 4 MiB or more is "
               "read in segments on the processors the program may use "
               f"({len(os.sched_getaffinity(0))} here, up to 8 threads): "
               "the count is of every thread's instructions, the count of "
               "each segment's tokens before it is parsed among them.\n")
    report.table(["input", "program", "instructions", "branch mispredicts"],
                 [[label, name, f"{instructions / numbers:.1f}",
                   f"{mispredicts / numbers:.3f}"]
                  for (label, name), (instructions, mispredicts)
                  in counted.items()])


def processors(report, args, programs, data):
    """Part 5: the program on 1, 2, 4 and all of the processors it may use
    (taskset), from a file, beside the movement floor (one processor's
    work, unpinned): at N numbers and at 10^max of the scaling table."""
    report.heading("Processors, from a file")
    available = sorted(os.sched_getaffinity(0))
    counts = [k for k in (1, 2, 4) if k < len(available)] + [len(available)]
    if len(available) < 4:
        report.add(f"This machine lets the program use {len(available)} "
                   "processors: the counts above it are left out.\n")
    sizes = [args.numbers]
    if args.scaling_max >= 3 and 10**args.scaling_max > args.numbers:
        sizes.append(10**args.scaling_max)
    for numbers in sizes:
        path = os.path.join(data, f"numbers-{numbers}-{SEED}.txt")
        make_input(programs["generate"], path, numbers)
        pinned = {f"{k} processor{'s' if k > 1 else ''}": [
            "taskset", "-c", ",".join(str(c) for c in available[:k]),
            programs[OURS]] for k in counts}
        names = list(pinned) + [MOVEMENT]
        # The ratios are of runs side by side, and these are what the
        # figures are read for: 11 rounds even where a run is long.
        plan = [(name, pinned.get(name, programs[MOVEMENT]),
                 max(runs_for(numbers), 11)) for name in names]
        results = interleaved(plan, lambda _: path, False)
        medians = {name: statistics.median(results[name][0])
                   for name in names}

        def paired(name, other):
            """The median of name's time over other's, round by round."""
            return statistics.median(
                a / b for a, b in zip(results[name][0], results[other][0]))
        report.add(f"{numbers:,} numbers:\n")
        report.table(
            ["program", "runs", "median s", "ns/number", "beyond MiB",
             "/ 1 processor", "/ movement floor"],
            [[name if name == MOVEMENT else f"{OURS}, {name}",
              len(results[name][0]), f"{medians[name]:.3f}",
              f"{medians[name] / numbers * 1e9:.2f}",
              f"{(max(results[name][1]) - 4 * numbers) / 2**20:.1f}",
              f"{paired(name, names[0]):.2f}x",
              f"{paired(name, MOVEMENT):.2f}x"]
             for name in names])
        report.add("\nThe ratios are medians of the ratios within each "
                   "round, the runs of a round one after another.\n")


def runs_for(numbers):
    """Rounds for a size: many where a run is short, few where it is long."""
    return 21 if numbers <= 1_000_000 else 11 if numbers <= 10_000_000 else 5


def scaling(report, args, programs, data):
    """Part 6: time per number from 10^3 to 10^max numbers.

    Returns rows of {numbers, name: ns per number, ...} for the plot, and
    the table in Markdown."""
    report.heading("Scaling")
    report.add("Nanoseconds per number (medians); the program's peak memory "
               "beyond its array; and the program's time over the movement "
               "floor's.\n")
    header = ["numbers", "file ns", "file / floor", "beyond MiB", "pipe ns",
              "pipe / floor", "parsing floor ns", "textbook ns"] + (
                  ["file / against", "pipe / against"]
                  if AGAINST in programs else [])
    rows = []
    cells = []
    textbook_last = 0.0  # the textbook form's median at the last size
    textbook_slow = False
    for exponent in range(3, args.scaling_max + 1):
        numbers = 10**exponent
        path = os.path.join(data, f"numbers-{numbers}-{SEED}.txt")
        make_input(programs["generate"], path, numbers)
        runs = runs_for(numbers)
        row = {"numbers": numbers}
        for piped in (False, True):
            mode = "pipe" if piped else "file"
            paired = (OURS, MOVEMENT) + ((AGAINST,) if AGAINST in programs
                                         else ())
            series = [([(name, programs[name], runs) for name in paired],
                       True)]
            if not piped:
                series.append(([(PARSING, programs[PARSING], runs)], False))
            if not piped and not textbook_slow:
                # One run where ten times the last size's time is long.
                long = textbook_last * 10 > args.textbook_limit
                series.append(([(TEXTBOOK, programs[TEXTBOOK],
                                 1 if long else min(runs, 3))], False))
            for plan, warm_up in series:
                results = interleaved(plan, lambda _: path, piped, warm_up)
                for name, (times, peaks) in results.items():
                    row[f"{name} ({mode})"] = (statistics.median(times)
                                               / numbers * 1e9)
                    if name == OURS:
                        row[f"beyond ({mode})"] = ((max(peaks) - 4 * numbers)
                                                   / 2**20)
                    if name == TEXTBOOK:
                        textbook_last = statistics.median(times)
                        textbook_slow = max(times) > args.textbook_limit
        rows.append(row)
        textbook = row.get(f"{TEXTBOOK} (file)")
        cells.append([
            f"10^{exponent}", f"{row[f'{OURS} (file)']:.2f}",
            f"{row[f'{OURS} (file)'] / row[f'{MOVEMENT} (file)']:.2f}x",
            f"{row['beyond (file)']:.1f}", f"{row[f'{OURS} (pipe)']:.2f}",
            f"{row[f'{OURS} (pipe)'] / row[f'{MOVEMENT} (pipe)']:.2f}x",
            f"{row[f'{PARSING} (file)']:.2f}",
            f"{textbook:.1f}" if textbook else "-"] + ([
                f"{row[f'{OURS} (file)'] / row[f'{AGAINST} (file)']:.2f}x",
                f"{row[f'{OURS} (pipe)'] / row[f'{AGAINST} (pipe)']:.2f}x"]
                if AGAINST in programs else []))
        print(f"  measured {cells[-1][0]} numbers: {cells[-1][1]} ns from a "
              f"file, {cells[-1][4]} ns from a pipe", flush=True)
    return rows, report.table(header, cells)


def plot(rows, path):
    """Part 6's plot: ns per number against the count, on log scales."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print(f"\nno plot: matplotlib is missing (on Debian: apt-get install "
              f"python3-matplotlib, for {sys.executable})")
        return False
    lines = [(f"{OURS} (file)", "program, from a file", "-o"),
             (f"{OURS} (pipe)", "program, from a pipe", "--o"),
             (f"{MOVEMENT} (file)", "movement floor, from a file", "-s"),
             (f"{MOVEMENT} (pipe)", "movement floor, from a pipe", "--s"),
             (f"{PARSING} (file)", "parsing floor, from a file", "-^"),
             (f"{TEXTBOOK} (file)", "textbook form, from a file", "-v")]
    figure, axes = plt.subplots(figsize=(7, 4.5))
    for key, label, style in lines:
        points = [(row["numbers"], row[key]) for row in rows if key in row]
        if points:
            axes.plot(*zip(*points), style, label=label)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("numbers in the input")
    axes.set_ylabel("wall time per number (ns)")
    axes.set_title("dynamic-arrays: time per number, medians")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize="small")
    figure.tight_layout()
    # No date in the file, so that the same figures make the same file.
    figure.savefig(path, metadata={"Date": None})
    print(f"\nplot written to {path}")
    return True


def from_generator(programs, program, keep_tail):
    """Runs `program` on 2^31 - 1 generated numbers through a pipe.

    Returns (seconds, peak RSS in bytes, the generator's sum, and the last
    bytes of the output if `keep_tail`, else "")."""
    generator = [programs["generate"], str(INT_MAX), str(SEED), str(2**20)]
    with tempfile.TemporaryFile("w+") as sums:
        seconds, peak, tail = run_piped(generator, program, sums, keep_tail)
        sums.seek(0)
        return seconds, peak, int(sums.read().split()[-1]), tail


def full_range(report, programs):
    """Part 7: 2^31 - 1 numbers from the generator through a pipe."""
    report.heading(f"A count of {INT_MAX:,} with all its entries, from "
                   f"bench-generate through a pipe (its 2^20 numbers written "
                   f"over and over)")
    array = 4 * INT_MAX
    timed = {}
    for name in (OURS, MOVEMENT):
        seconds, peak, _, _ = from_generator(programs, programs[name], False)
        timed[name] = seconds
        report.add(f"- {name}, output to /dev/null: {seconds:.1f} s, "
                   f"{seconds / INT_MAX * 1e9:.2f} ns/number, peak "
                   f"{peak / 2**20:,.0f} MiB ({(peak - array) / 2**20:.1f} "
                   f"MiB beyond the {array / 2**20:,.0f} MiB array)")
    report.add(f"- dynamic-arrays / movement floor: "
               f"{timed[OURS] / timed[MOVEMENT]:.2f}x")
    # The 34 GB of prompts pass through tail, which costs a pipe's time of
    # its own: so this run is not the timed one.
    seconds, _, expected, tail = from_generator(programs, programs[OURS], True)
    found = re.search(r"The sum is (-?\d+)\n", tail)
    got = int(found.group(1)) if found else None
    report.add(f"- dynamic-arrays, output through tail: {seconds:.1f} s; the "
               f"sum is {got}, the generator's is {expected}: "
               + ("exact" if got == expected else "WRONG"))
    if got != expected:
        sys.exit(1)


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


def update_readme(out):
    """Puts the last report's scaling table and plot in the README."""
    try:
        with open(os.path.join(out, "stamp.json")) as f:
            measured = json.load(f)
        with open(os.path.join(out, "readme.md")) as f:
            section = f.read()
    except OSError:
        sys.exit(f"no report with a scaling table in {out}: run make bench")
    plot_path = os.path.join(out, "scaling.svg")
    if measured["dirty"]:
        sys.exit(f"the report in {out} measured commit {measured['commit']} "
                 f"with uncommitted changes: commit them, then make bench")
    changed = git("diff", "--name-only", measured["commit"], "HEAD", "--",
                  *PROGRAM_PATHS)
    if changed is None:
        sys.exit(f"cannot compare commit {measured['commit']} with HEAD")
    if changed:
        sys.exit(f"the report in {out} measured commit {measured['commit']}, "
                 f"whose program differs from HEAD's ("
                 + ", ".join(changed.split()) + "): run make bench again")
    if not os.path.exists(plot_path):
        sys.exit(f"no plot in {out}: install python3-matplotlib, then make "
                 f"bench")
    with open(README) as f:
        readme = f.read()
    begin = readme.find(README_BEGIN)
    end = readme.find(README_END)
    if begin < 0 or end < begin:
        sys.exit(f"{README} has no {README_BEGIN} ... {README_END}")
    readme = (readme[:begin + len(README_BEGIN)] + "\n" + section
              + readme[end:])
    with open(README, "w") as f:
        f.write(readme)
    shutil.copyfile(plot_path, os.path.join(HERE, "scaling.svg"))
    print(f"README.md and bench/scaling.svg now show commit "
          f"{measured['commit']}, measured {measured['date']}")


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
    parser.add_argument("--runs", type=int, default=11,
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
                    "Nanoseconds per number, medians; the program's peak "
                    "memory beyond its array; its time over the movement "
                    "floor's.\n\n" + table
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

"""The benchmark's report: the stamp of what was measured, and each part
of the report, a table in Markdown made from the measuring, with the
scaling plot."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

from measuring import (
    HEAD, INT_MAX, PROMPT, SEED, SUM_IS, TAIL, cachegrind_counts,
    from_generator, git, interleaved, make_input, make_prefix, output_digest,
    path_of, perf_counts, pinned, run_into, runs_for)


OURS = "dynamic-arrays"
AGAINST = "against (--against)"
MOVEMENT = "movement floor"
PARSING = "parsing floor"
TEXTBOOK = "textbook"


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


def paired(times, other):
    """The median of the ratios of `times` to `other`, round by round: the
    two ran next to each other in each round."""
    return statistics.median(a / b for a, b in zip(times, other))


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


def check_same_output(report, programs, path, what):
    digests = {name: output_digest(p, path) for name, p in programs.items()}
    same = len(set(digests.values())) == 1
    report.add(f"- standard output byte-identical ({what}): "
               + ("yes" if same else f"NO {digests}"))
    if not same:
        sys.exit(1)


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
            ratio = paired(results[OURS][0], results[AGAINST][0])
            report.add(f"- {OURS} / {AGAINST}, paired: {ratio:.3f}x")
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
    expected = (len(HEAD) + len(PROMPT) * INT_MAX + len(SUM_IS + "0\n")
                + len(TAIL))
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
    report.add(source + f" The program reads with {path_of(args.build)}"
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


def processor_counts():
    """The processors this benchmark may use, and the counts of them that
    the program runs on: 1, 4 and all, those that the machine has."""
    available = sorted(os.sched_getaffinity(0))
    return available, [k for k in (1, 4) if k < len(available)] + [
        len(available)]


def on_processors(programs, names, available, counts):
    """Each of `names` pinned to the first k processors, for each count k:
    {(name, k): command}."""
    return {(name, k): pinned(programs[name], available[:k])
            for k in counts for name in names}


def processors(report, args, programs, data):
    """Part 5: the program (and --against) on 1, 4 and all of the
    processors it may use (taskset), from a file, each beside the movement
    floor on the same processors: at N numbers and at 10^max of the scaling
    table."""
    report.heading("Processors, from a file")
    available, counts = processor_counts()
    if len(available) < 4:
        report.add(f"This machine lets the program use {len(available)} "
                   "processors: the counts above it are left out.\n")
    sizes = [args.numbers]
    if args.scaling_max >= 3 and 10**args.scaling_max > args.numbers:
        sizes.append(10**args.scaling_max)
    names = [OURS] + ([AGAINST] if AGAINST in programs else []) + [MOVEMENT]
    for numbers in sizes:
        path = os.path.join(data, f"numbers-{numbers}-{SEED}.txt")
        make_input(programs["generate"], path, numbers)
        commands = on_processors(programs, names, available, counts)
        # The ratios are of runs side by side, and these are what the
        # figures are read for: 11 rounds even where a run is long.
        plan = [(key, command, max(runs_for(numbers), 11))
                for key, command in commands.items()]
        results = interleaved(plan, lambda _: path, False)
        times = {key: seconds for key, (seconds, _) in results.items()}

        def median(key):
            return statistics.median(times[key])
        report.add(f"{numbers:,} numbers:\n")
        header = ["processors", "runs", "median s", "ns/number",
                  "beyond MiB", "/ 1 processor", "floor s", "/ floor"]
        if AGAINST in programs:
            header += ["against s", "/ against", "against / floor"]
        rows = []
        for k in counts:
            ours, floor = (OURS, k), (MOVEMENT, k)
            row = [str(k), len(results[ours][0]), f"{median(ours):.3f}",
                   f"{median(ours) / numbers * 1e9:.2f}",
                   f"{(max(results[ours][1]) - 4 * numbers) / 2**20:.1f}",
                   f"{paired(times[ours], times[(OURS, counts[0])]):.2f}x",
                   f"{median(floor):.3f}",
                   f"{paired(times[ours], times[floor]):.2f}x"]
            if AGAINST in programs:
                against = (AGAINST, k)
                row += [f"{median(against):.3f}",
                        f"{paired(times[ours], times[against]):.3f}x",
                        f"{paired(times[against], times[floor]):.2f}x"]
            rows.append(row)
        report.table(header, rows)
        report.add("\nEach program on the first k processors, the floor on "
                   "the same ones; the ratios are medians of the ratios "
                   "within each round, the runs of a round one after "
                   "another.\n")


def destinations(report, args, programs, path):
    """Part 5b: N numbers from a file, the output into /dev/null, a regular
    file and a pipe read by cat on a processor of its own; the program on
    one processor and on all the others, each beside the movement floor on
    the same ones, which writes the same bytes there."""
    report.heading(f"Destinations of the output, {args.numbers:,} numbers "
                   f"from a file")
    available = sorted(os.sched_getaffinity(0))
    if len(available) < 2:
        report.add("One processor only: no room for the pipe's reader; not "
                   "measured.\n")
        return
    reader = available[-1]
    places = {"1 processor": available[:1]}
    if len(available) > 2:
        places[f"{len(available) - 1} processors"] = available[:-1]
    target = os.path.join(os.path.dirname(path), "output.txt")
    kinds = {"/dev/null": "null", "a regular file": target,
             "a pipe, read by cat": "pipe"}
    names = [OURS] + ([AGAINST] if AGAINST in programs else []) + [MOVEMENT]
    rows = []
    for place, processors_ in places.items():
        # Each destination's runs next to each other, so that the program
        # and the floor follow alike what ran before them: a file written
        # and then emptied frees its pages, which the next run pays for.
        times = {(name, kind): [] for kind in kinds for name in names}
        keys = list(times)
        for round_ in range(-1, args.runs):
            for key in keys[::1 if round_ % 2 == 0 else -1]:
                name, kind = key
                seconds = run_into(pinned(programs[name], processors_), path,
                                   kinds[kind], reader)
                if round_ >= 0:
                    times[key].append(seconds)

        for kind in kinds:
            ours, floor = (OURS, kind), (MOVEMENT, kind)
            row = [kind, place, f"{statistics.median(times[ours]):.4f}",
                   f"{statistics.median(times[floor]):.4f}",
                   f"{paired(times[ours], times[floor]):.2f}x",
                   f"{paired(times[ours], times[(OURS, '/dev/null')]):.2f}x"]
            if AGAINST in programs:
                row += [f"{paired(times[ours], times[(AGAINST, kind)]):.3f}x"]
            rows.append(row)
    if os.path.exists(target):
        os.remove(target)
    report.table(["output into", "program on", "median s", "floor s",
                  "/ floor", "/ into /dev/null"]
                 + (["/ against"] if AGAINST in programs else []), rows)
    report.add(f"\n{args.runs} rounds, each run of a round one after "
               f"another; the ratios are medians of the ratios within each "
               f"round. The pipe's reader runs on processor {reader}, which "
               "the program does not.\n")


def scaling(report, args, programs, data):
    """Part 6: time per number from 10^3 to 10^max numbers, on all the
    processors, and the program's time over the movement floor's on 1, 4
    and all of them, each floor on the program's processors.

    Returns rows of {numbers, name: ns per number, ...} for the plot, and
    the table in Markdown."""
    report.heading("Scaling")
    available, counts = processor_counts()
    every = counts[-1]
    shown = ", ".join("all" if k == every else str(k) for k in counts)
    report.add("Nanoseconds per number (medians) on all the processors; the "
               "program's peak memory beyond its array; and the program's "
               "time over the movement floor's on the same processors, for "
               f"{shown} of them ({every} here).\n")
    floors = [f"/ floor, {'all' if k == every else k}" for k in counts]
    header = (["numbers", "file ns"] + [f"file {f}" for f in floors]
              + ["beyond MiB", "pipe ns"] + [f"pipe {f}" for f in floors]
              + ["parsing floor ns", "textbook ns"]
              + (["file / against", "pipe / against"]
                 if AGAINST in programs else []))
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
            commands = on_processors(programs, [OURS, MOVEMENT], available,
                                     counts)
            if AGAINST in programs:
                # Next to the program on the same processors, and paired
                # with it round by round, as the floors are.
                mine = commands.pop((OURS, every))
                commands[(AGAINST, every)] = pinned(programs[AGAINST],
                                                    available)
                commands[(OURS, every)] = mine
            series = [([(key, command, runs)
                        for key, command in commands.items()], True)]
            if not piped:
                series.append(([(PARSING, programs[PARSING], runs)], False))
            if not piped and not textbook_slow:
                # One run where ten times the last size's time is long.
                long = textbook_last * 10 > args.textbook_limit
                series.append(([(TEXTBOOK, programs[TEXTBOOK],
                                 1 if long else min(runs, 3))], False))
            for plan, warm_up in series:
                results = interleaved(plan, lambda _: path, piped, warm_up)
                for key, (times, peaks) in results.items():
                    name, k = key if isinstance(key, tuple) else (key, every)
                    if k != every:
                        continue
                    row[f"{name} ({mode})"] = (statistics.median(times)
                                               / numbers * 1e9)
                    if name == OURS:
                        row[f"beyond ({mode})"] = ((max(peaks) - 4 * numbers)
                                                   / 2**20)
                    if name == TEXTBOOK:
                        textbook_last = statistics.median(times)
                        textbook_slow = max(times) > args.textbook_limit
                if plan[0][0] == (OURS, counts[0]):
                    for k in counts:
                        row[f"/ floor {k} ({mode})"] = paired(
                            results[(OURS, k)][0], results[(MOVEMENT, k)][0])
                    if AGAINST in programs:
                        row[f"/ against ({mode})"] = paired(
                            results[(OURS, every)][0],
                            results[(AGAINST, every)][0])
        rows.append(row)
        textbook = row.get(f"{TEXTBOOK} (file)")
        cells.append(
            [f"10^{exponent}", f"{row[f'{OURS} (file)']:.2f}"]
            + [f"{row[f'/ floor {k} (file)']:.2f}x" for k in counts]
            + [f"{row['beyond (file)']:.1f}", f"{row[f'{OURS} (pipe)']:.2f}"]
            + [f"{row[f'/ floor {k} (pipe)']:.2f}x" for k in counts]
            + [f"{row[f'{PARSING} (file)']:.2f}",
               f"{textbook:.1f}" if textbook else "-"]
            + ([f"{row['/ against (file)']:.2f}x",
                f"{row['/ against (pipe)']:.2f}x"]
               if AGAINST in programs else []))
        print(f"  measured {cells[-1][0]} numbers: {cells[-1][1]} ns from a "
              f"file", flush=True)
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
    found = re.search(re.escape(SUM_IS) + r"(-?\d+)\n", tail)
    got = int(found.group(1)) if found else None
    report.add(f"- dynamic-arrays, output through tail: {seconds:.1f} s; the "
               f"sum is {got}, the generator's is {expected}: "
               + ("exact" if got == expected else "WRONG"))
    if got != expected:
        sys.exit(1)

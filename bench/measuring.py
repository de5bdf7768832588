"""The benchmark's measuring: its inputs, made from bench-generate and
kept; the programs run from a file and through a pipe, timed and
interleaved; their peak memory, from GNU time; their instructions, from
perf or cachegrind; and which path the program reads with."""

import ast
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


SEED = 20261220
TIME = "/usr/bin/time"  # GNU time, Debian package "time"
INT_MAX = 2**31 - 1
SEPARATORS = {"CRLF line ends": b"\r\n", "blank, then newline": b" \n"}
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def dialogue_texts():
    """The dialogue's texts, by name, from the program's own copy of them,
    dialogue_texts.h."""
    with open(os.path.join(ROOT, "dialogue_texts.h")) as f:
        header = f.read()
    found = re.findall(r'constexpr char (k\w+)\[\] =\s*("(?:[^"\\]|\\.)*");',
                       header)
    return {name: ast.literal_eval(literal) for name, literal in found}


TEXTS = dialogue_texts()
# What the program writes before the prompts of the entries, each prompt,
# how a sum line starts, and what it writes after that line.
HEAD = TEXTS["kTitle"] + TEXTS["kCountQuestion"]
PROMPT = TEXTS["kEntryPrompt"]
SUM_IS = TEXTS["kSumIs"]
TAIL = (TEXTS["kAfterDelete"] + "0\n" + TEXTS["kAsNullptr"] + "0\n"
        + TEXTS["kDone"] + "\n")


def git(*args, where=ROOT):
    """What git prints for `args` in the work tree at `where`, or None."""
    done = subprocess.run(["git", "-C", where, *args], capture_output=True,
                          text=True)
    return done.stdout.strip() if done.returncode == 0 else None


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


def pinned(program, processors):
    """`program` run on the processors listed (taskset)."""
    return ["taskset", "-c", ",".join(str(c) for c in processors),
            *command_of(program)]


def run_into(program, path, destination, reader_processor):
    """Runs `program` on the file's input, its output into `destination`:
    "null" (/dev/null), a regular file's path, or "pipe", read by `cat` on
    `reader_processor` into /dev/null. Returns the seconds until both are
    done."""
    with open(path, "rb") as f:
        if destination == "pipe":
            start = time.perf_counter()
            child = subprocess.Popen(command_of(program), stdin=f,
                                     stdout=subprocess.PIPE)
            reader = subprocess.Popen(
                ["taskset", "-c", str(reader_processor), "cat"],
                stdin=child.stdout, stdout=subprocess.DEVNULL)
            child.stdout.close()
            child.wait()
            reader.wait()
            seconds = time.perf_counter() - start
        else:
            target = "/dev/null" if destination == "null" else destination
            with open(target, "wb") as out:
                start = time.perf_counter()
                child = subprocess.run(command_of(program), stdin=f,
                                       stdout=out)
                seconds = time.perf_counter() - start
    if child.returncode != 0:
        sys.exit(f"{program} exited with {child.returncode}")
    return seconds


def output_digest(program, path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        child = subprocess.Popen([program], stdin=f, stdout=subprocess.PIPE)
        for block in iter(lambda: child.stdout.read(1 << 20), b""):
            digest.update(block)
    if child.wait() != 0:
        sys.exit(f"{program} exited with {child.returncode}")
    return digest.hexdigest()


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


def runs_for(numbers):
    """Rounds for a size: many where a run is short, few where it is long.
    Below 10^6 numbers a run is mostly the start of a process, a few
    milliseconds whose noise only many rounds take out of a ratio; above,
    a ratio to a floor a few milliseconds apart needs many as well."""
    if numbers < 1_000_000:
        return 51
    return 21 if numbers <= 10_000_000 else 11


def from_generator(programs, program, keep_tail):
    """Runs `program` on 2^31 - 1 generated numbers through a pipe.

    Returns (seconds, peak RSS in bytes, the generator's sum, and the last
    bytes of the output if `keep_tail`, else "")."""
    generator = [programs["generate"], str(INT_MAX), str(SEED), str(2**20)]
    with tempfile.TemporaryFile("w+") as sums:
        seconds, peak, tail = run_piped(generator, program, sums, keep_tail)
        sums.seek(0)
        return seconds, peak, int(sums.read().split()[-1]), tail


def path_of(build):
    """Which path the build's program reads with on this processor, as the
    program's own code chooses it, and how it reads: bench-which-path, built
    from io/, lists the paths the processor runs, the chosen one first."""
    done = subprocess.run([os.path.join(build, "bench-which-path")],
                          capture_output=True, text=True, check=True)
    name, what = done.stdout.splitlines()[0].split("\t", 1)
    return f"the {name} path ({what})"

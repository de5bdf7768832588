"""The README's performance section: the last report's scaling table and
plot, put there by `make bench-readme`, only for the commit whose program
is HEAD's."""

import json
import os
import shutil
import sys

from measuring import HERE, ROOT, git


# What the program is built from: its sources and the build's flags.
PROGRAM_PATHS = ("main.cpp", "dialogue_texts.h", "io", "memory", "CMakeLists.txt",
                 "cmake")
README = os.path.join(ROOT, "README.md")
README_BEGIN = "<!-- make bench: begin -->"
README_END = "<!-- make bench: end -->"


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

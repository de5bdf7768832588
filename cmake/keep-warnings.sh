#!/bin/sh
# Runs a compile command, given as the arguments, and keeps what the compiler
# said beside the object it makes: OBJECT.warnings holds its diagnostics, or
# is removed where it gave none. A build shows them as usual and carries on;
# `make test` fails while any such file is there (cmake/keep-warnings.sh
# --check DIR), also where nothing needs compiling again. So the build that
# `make run` uses and the one `make test` holds to its warnings are one build,
# with the same flags, and neither recompiles for the other. The check reads
# the project's own objects only: not those of code that CMake fetched into
# _deps, such as GoogleTest built from source for another machine.
if [ "$1" = --check ]; then
  kept() {
    directory=$1
    shift
    find "$directory" -path '*/_deps' -prune -o -name '*.warnings' -type f "$@"
  }
  [ -z "$(kept "$2" -print)" ] && exit 0
  echo "warnings are errors in the suite's build:" >&2
  kept "$2" -exec cat {} + >&2
  exit 1
fi

object=
previous=
for argument in "$@"; do
  [ "$previous" = -o ] && object=$argument
  previous=$argument
done
[ -z "$object" ] && exec "$@"

said="$object.warnings"
"$@" 2>"$said.new"
status=$?
cat "$said.new" >&2
if [ -s "$said.new" ]; then mv -f "$said.new" "$said"; else rm -f "$said.new" "$said"; fi
exit $status

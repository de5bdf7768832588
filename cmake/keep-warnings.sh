#!/bin/sh
# Runs a compile command, given as the arguments, and keeps what the compiler
# said beside the object it makes: OBJECT.warnings holds its diagnostics, or
# is removed where it gave none. A build shows them as usual and carries on;
# `make test` fails while any such file is there (cmake/keep-warnings.sh
# --check DIR), also where nothing needs compiling again. So the build that
# `make run` uses and the one `make test` holds to its warnings are one build,
# with the same flags, and neither recompiles for the other.
if [ "$1" = --check ]; then
  found=$(find "$2" -name '*.warnings' -type f | sort)
  [ -z "$found" ] && exit 0
  echo "warnings are errors in the suite's build:" >&2
  for file in $found; do cat "$file" >&2; done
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

// Says which paths the program reads with on this processor, as the
// program's own code (io/kernels/paths.h) lists and chooses them, for the
// benchmark's report: a line for each path this build has that the
// processor runs, best first, which is the one the program takes; each its
// name, a tab, and how it reads.
#include <cstdio>

#include "io/kernels/paths.h"

int main() {
  for (const dynamic_arrays::Path* path : dynamic_arrays::runnablePaths()) {
    std::printf("%s\t%s\n", path->name, path->summary);
  }
  return 0;
}

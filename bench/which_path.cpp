// Says which path the program reads with on this processor: the name of the
// best one this build has that the processor runs, chosen by the program's
// own code (io/kernels/chosen.h), for the benchmark's report.
#include <cstdio>

#include "io/kernels/chosen.h"

int main() {
  std::printf("%s\n", dynamic_arrays::chosenKernels().name);
  return 0;
}

// A fuzz target's check without the fuzzer: runs LLVMFuzzerTestOneInput on
// every file of the corpus directories it is given, in the order of their
// names, so that the suite replays each corpus, its found-* inputs (faults
// that the fuzzer once found) among them, in every build it makes. The
// check aborts on a difference; a directory without inputs fails too, so
// that a corpus that went missing cannot pass for one that holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY...\n", argv[0]);
    return 2;
  }
  for (int k = 1; k < argc; ++k) {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(argv[k], error)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    if (error || inputs.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", argv[k]);
      return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file), {}};
      std::fprintf(stderr, "%s\n", input.filename().c_str());
      LLVMFuzzerTestOneInput(
          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs of %s replayed\n", inputs.size(), argv[k]);
  }
  return 0;
}

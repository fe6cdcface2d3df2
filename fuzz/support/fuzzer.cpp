// What libFuzzer and the sanitizers call.

#include "fuzz/support/fuzzer.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace {

bool WriteSeeds(const std::string& folder) {
  int number = 0;
  for (const zyl::fuzz::Bytes& seed : zyl::fuzz::MakeSeeds()) {
    std::ofstream file(folder + "/seed_" + std::to_string(number++), std::ios::binary);
    if (!file.write(reinterpret_cast<const char*>(seed.data()), std::ssize(seed)).flush()) return false;
  }
  return true;
}

}  // namespace

// An outrageous request for memory must fail as it would on a real machine, so that the driver's answer to that runs.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256:quarantine_size_mb=32";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

extern "C" int LLVMFuzzerInitialize(int* pCount, char*** pArguments) {
  constexpr std::string_view kOption = "--write-seeds=";
  const std::string_view argument = *pCount == 2 ? (*pArguments)[1] : "";
  if (argument.starts_with(kOption))
    std::_Exit(WriteSeeds(std::string(argument.substr(kOption.size()))) ? EXIT_SUCCESS : EXIT_FAILURE);
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* pData, size_t size, size_t maxSize);

// A run starts a whole device, so it had better try several hostile values; libFuzzer alone would seldom try one.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* pData, size_t size, size_t maxSize, unsigned seed) {
  constexpr unsigned kMaxPlanted = 6;
  std::minstd_rand random(seed);
  size = LLVMFuzzerMutate(pData, size, maxSize);
  for (unsigned count = random() % (kMaxPlanted + 1); count > 0 && size > 0; --count)
    pData[random() % size] = random() % 2 ? zyl::fuzz::kFirstHostileByte : random();
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
  zyl::fuzz::Input input({pData, size});
  zyl::fuzz::Run(input);
  return 0;
}

// The two functions that make a fuzzer. `NAME_fuzzer --write-seeds=FOLDER` writes its seeds and ends.
#pragma once

#include "fuzz/support/input.h"

namespace zyl::fuzz {

// Inputs that make valid calls.
std::vector<Bytes> MakeSeeds();

// The driver may refuse anything. A finding is a crash, a hang, a sanitizer's report or a fault in the simulator.
void Run(Input& input);

}  // namespace zyl::fuzz

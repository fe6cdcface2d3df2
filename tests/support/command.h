// Runs the zyl command that was built beside the test program.
#pragma once

#include <string>

namespace zyl::test {

struct CommandResult {
  int status = -1;
  std::string output;
  std::string messages;
};

// The arguments go through the shell.
CommandResult RunZyl(const std::string& arguments);

}  // namespace zyl::test

// Runs the zyl command that was built beside the test program.
#pragma once

#include <ostream>
#include <string>

namespace zyl::test {

struct CommandResult {
  int status = -1;
  std::string output;
  std::string messages;
};

inline void PrintTo(const CommandResult& result, std::ostream* pStream) {
  *pStream << "exit " << result.status << ", output \"" << result.output << "\", messages \"" << result.messages
           << "\"";
}

// The arguments go through the shell.
CommandResult RunZyl(const std::string& arguments);

// Another program, through the shell: what it wrote on either stream.
std::string RunShell(const std::string& command);

// The arguments changed as a refusal's way says, in its words: each "--option VALUE" takes the place of the
// option's value, except that "--set NAME=VALUE" is added, and "without --set NAME=VALUE" takes it out.
std::string WithWay(const std::string& arguments, const std::string& way);

}  // namespace zyl::test

#include "support/command.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "platform/files.h"
#include "platform/process.h"

namespace zyl::test {
namespace {

std::string ReadAll(std::FILE* pFile) {
  std::string text;
  for (int character; (character = std::fgetc(pFile)) != EOF;) text += static_cast<char>(character);
  return text;
}

}  // namespace

CommandResult RunZyl(const std::string& arguments) {
  const auto program = std::filesystem::path(platform::ProcessImagePath()).replace_filename("zyl");
  const platform::File messages(std::tmpfile());
  const std::string line =
      "'" + program.string() + "' " + arguments + " 2>/dev/fd/" + std::to_string(fileno(messages.get()));

  CommandResult result;
  std::FILE* pOutput = popen(line.c_str(), "r");
  if (!pOutput) return result;
  result.output = ReadAll(pOutput);
  if (const int status = pclose(pOutput); WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.messages = ReadAll(messages.get());
  return result;
}

}  // namespace zyl::test

/*
 * Runs programs through the shell and collects what they print, and edits argument lists word by
 * word. RunShell merges both output streams, while RunZyl keeps them apart and also reports the
 * exit status.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace zyl::test {
namespace {

std::string ReadAll(std::FILE* pFile) {
  std::string text;
  // The character stays an int until it is tested, so a byte of 0xFF is not taken for EOF.
  for (int character; (character = std::fgetc(pFile)) != EOF;) text += static_cast<char>(character);
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string RunShell(const std::string& command) {
  std::FILE* pPipe = popen((command + " 2>&1").c_str(), "r");
  if (!pPipe) return "cannot run " + command;
  std::string output = ReadAll(pPipe);
  pclose(pPipe);
  return output;
}

std::string WithWay(const std::string& arguments, const std::string& way) {
  std::vector<std::string> words = Words(arguments);
  const std::vector<std::string> changes = Words(way);
  for (size_t i = 0; i + 1 < changes.size(); i += 2) {
    if (changes[i] == "without" && i + 2 < changes.size()) {
      // If the pair is not there, the search gives an empty range at the end and the erase does
      // nothing. This form uses three words, hence the extra step of `i`.
      const auto found = std::ranges::search(words, std::vector{changes[i + 1], changes[i + 2]});
      words.erase(found.begin(), found.end());
      ++i;
      continue;
    }
    const auto found = std::ranges::find(words, changes[i]);
    if (changes[i] != "--set" && found != words.end() && found + 1 != words.end()) {
      found[1] = changes[i + 1];
    } else {
      words.insert(words.end(), {changes[i], changes[i + 1]});
    }
  }
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

CommandResult RunZyl(const std::string& arguments) {
  const auto program = std::filesystem::path(platform::ProcessImagePath()).replace_filename("zyl");
  // Messages go to a temporary file, so only one pipe has to be drained and the program cannot
  // stall on a second, full one.
  const platform::File messages(std::tmpfile());
  const std::string line =
      "'" + program.string() + "' " + arguments + " 2>/dev/fd/" + std::to_string(fileno(messages.get()));

  CommandResult result;
  std::FILE* pOutput = popen(line.c_str(), "r");
  if (!pOutput) return result;
  result.output = ReadAll(pOutput);
  // Without a normal exit the status stays -1.
  if (const int status = pclose(pOutput); WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.messages = ReadAll(messages.get());
  return result;
}

}  // namespace zyl::test

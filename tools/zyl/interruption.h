// A run that a signal interrupts (SIGINT, SIGTERM or SIGHUP) takes away the files and folders that it began, and then
// ends by that signal, with the status that the signal gives.
#pragma once

#include <filesystem>
#include <functional>

namespace zyl::tool {

// Once, before any work. A signal that was ignored when the command started stays ignored. The handler only writes
// the signal's number to a pipe; a thread of its own reads it, removes what is left, and raises the signal again.
void WatchForInterruption();

// While one lives, an interruption removes its path: a file, or a folder with all that it holds.
class Leftover {
 public:
  explicit Leftover(const std::filesystem::path& path);  // kept whole, as the working folder may change
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  ~Leftover();

 private:
  std::filesystem::path m_path;
};

// Runs `step` where no interruption's removal comes between its parts: the making of a path and its Leftover, or a
// rename and the end of the Leftover of the name that it leaves.
void Uninterrupted(const std::function<void()>& step);

}  // namespace zyl::tool

// Files and the system's folders.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace zyl::platform {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// `mode` is that of fopen. Either slash separates folders. Null on failure.
File OpenFile(const std::string& path, const char* mode);
bool CreateFolder(const std::string& path);

// Both end in a separator.
std::string SystemFolder();
std::string TemporaryFolder();

}  // namespace zyl::platform

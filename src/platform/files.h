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
// Opened for writing at its end, and made when missing. While it stays open, readers may open the file but no other
// writer that opens it this way can: that open fails, so that the lines of two writers never interleave.
File OpenFileToAppendAlone(const std::string& path);
bool CreateFolder(const std::string& path);

// Both end in a separator.
std::string SystemFolder();
std::string TemporaryFolder();

}  // namespace zyl::platform

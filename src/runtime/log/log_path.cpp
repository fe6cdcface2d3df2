/*
 * Keeps the folder for logs behind a mutex and hands out copies, so a later change doesn't disturb
 * a reader.
 */
#include <mutex>

#include "runtime/check.h"
#include "runtime/utility.h"

namespace zyl::Utility {
namespace {

constexpr size_t kMaxLength = 1023;

struct LogPath {
  std::mutex mutex;
  std::string folder = "C:\\";
} g_logPath;

}  // namespace

std::string GetLogPath() {
  const std::scoped_lock lock(g_logPath.mutex);
  return g_logPath.folder;
}

void SetLogPath(std::string_view folder) {
  const std::scoped_lock lock(g_logPath.mutex);
  // The cut comes before the separator is added, so the result may reach 1024 characters. An empty
  // folder stays empty.
  g_logPath.folder = folder.substr(0, kMaxLength);
  if (!folder.empty() && !g_logPath.folder.ends_with('/') && !g_logPath.folder.ends_with('\\'))
    g_logPath.folder += '\\';
}

void SetLogPathToTempFolder() {
  const std::string folder = platform::TemporaryFolder();
  if (ZYL_CHECK(!folder.empty(), "Failed to initialize Debug log path")) SetLogPath(folder);
}

}  // namespace zyl::Utility

// A fresh folder that is the process's working folder while the object lives, for code that reads or writes files
// by their bare names. The working folder is the process's: tests that use one run alone.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace zyl::test {

class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& name) : m_previous(std::filesystem::current_path()) {
    m_folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    std::filesystem::current_path(m_folder);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_folder);
  }

  const std::filesystem::path& Path() const { return m_folder; }

 private:
  std::filesystem::path m_previous;
  std::filesystem::path m_folder;
};

}  // namespace zyl::test

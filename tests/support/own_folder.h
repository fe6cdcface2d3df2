// A fresh working folder for the length of a test, which is also the simulated adapter's driver folder. Tests that
// run side by side each have their own, so that none reads another's files; the working folder is the process's, so
// a test that takes one runs alone in its process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zyl::test {

class OwnFolder {
 public:
  explicit OwnFolder(const char* prefix = "zyl_folder") : m_previous(std::filesystem::current_path()) {
    std::string name = std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX");
    m_folder = mkdtemp(name.data());
    std::filesystem::current_path(m_folder);
  }
  ~OwnFolder() {
    std::filesystem::current_path(m_previous);
    std::filesystem::remove_all(m_folder);
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;

  const std::filesystem::path& Path() const { return m_folder; }

 private:
  std::filesystem::path m_previous, m_folder;
};

}  // namespace zyl::test

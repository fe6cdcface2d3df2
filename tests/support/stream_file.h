// A compressed stream in a temporary file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/media/reference_codec.h"

namespace zyl::test {

class StreamFile {
 public:
  // The extension chooses the container.
  explicit StreamFile(const std::string& extension);
  StreamFile(const std::string& extension, const sim::StreamRecipe& recipe);
  StreamFile(const StreamFile&) = delete;
  ~StreamFile();

  const std::string& Path() const { return m_path; }
  std::vector<uint8_t> Read() const;
  void Write(std::span<const uint8_t> bytes) const;

 private:
  std::string m_path;
};

}  // namespace zyl::test

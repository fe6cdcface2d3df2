/*
 * Keeps a stream in a randomly named temporary file that is removed with its object.
 */
#include "support/stream_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace zyl::test {

StreamFile::StreamFile(const std::string& extension)
    : m_path(testing::TempDir() + "zyl_stream_" + std::to_string(std::random_device()()) + "." + extension) {}

// Once the delegated constructor is done the destructor will run, so the file is removed even if
// encoding throws.
StreamFile::StreamFile(const std::string& extension, const sim::StreamRecipe& recipe) : StreamFile(extension) {
  sim::EncodeStream(recipe, m_path);
}

StreamFile::~StreamFile() { std::remove(m_path.c_str()); }

std::vector<uint8_t> StreamFile::Read() const {
  std::ifstream file(m_path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void StreamFile::Write(std::span<const uint8_t> bytes) const {
  // Replaces earlier content. The temporary stream closes with this statement, so another process
  // can read the file at once.
  std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
}

}  // namespace zyl::test

// That encoder does not free its own settings.
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

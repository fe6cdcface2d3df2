// An output file that appears under its name only when it is complete, and not at all from an interrupted run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "tools/zyl/interruption.h"

namespace zyl::tool {

// Every operation throws when it fails.
class OutputFile {
 public:
  explicit OutputFile(std::filesystem::path path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // without a Commit, removes what was written

  void Write(std::span<const uint8_t> bytes);
  void Commit();
  uint64_t Bytes() const { return m_bytes; }  // written so far
  const std::filesystem::path& Path() const { return m_path; }
  // Whether a Commit takes the place of a file that was there when the output began.
  bool Replaces() const { return m_replaces; }

 private:
  void ThrowUnlessGood() const;

  std::filesystem::path m_path;
  std::filesystem::path m_draft;       // empty for a device or a pipe, which is written directly
  std::optional<Leftover> m_leftover;  // of the draft
  std::ofstream m_stream;
  uint64_t m_bytes = 0;
  bool m_replaces = false;
};

// The output takes the place of the file of its name once it is complete, so an output that names the input would
// destroy it: refused before any work, under any spelling of the same file.
// What a run that ended early left of its `done` frames in `file`, which it committed: where they went, and that
// they took the place of the file that was there. Empty where nothing was written.
std::string WhereTheyWent(const OutputFile& file, uint64_t done);

void CheckIsNotTheInput(const std::filesystem::path& output, const std::filesystem::path& input);

}  // namespace zyl::tool

/*
 * Writes an output under a draft name beside its target and renames it on Commit. Making the draft
 * and renaming it each run as one uninterrupted step together with its Leftover.
 */
#include "tools/zyl/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zyl::tool {

OutputFile::OutputFile(std::filesystem::path path) : m_path(std::move(path)) {
  m_replaces = is_regular_file(m_path);
  // With process 4242, "out.bin" is drafted as "out.bin.4242.part". It lies in the target's own
  // folder, so the rename stays within one file system.
  if (!exists(m_path) || m_replaces) m_draft = m_path.string() + "." + std::to_string(getpid()) + ".part";
  Uninterrupted([&] {
    if (!m_draft.empty()) m_leftover.emplace(m_draft);
    m_stream.open(m_draft.empty() ? m_path : m_draft, std::ios::binary);
  });
  ThrowUnlessGood();
}

OutputFile::~OutputFile() {
  std::error_code ignored;
  // After a Commit the draft's name is gone, so this finds nothing to remove.
  if (!m_draft.empty()) remove(m_draft, ignored);
}

void OutputFile::Write(std::span<const uint8_t> bytes) {
  m_stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ThrowUnlessGood();
  m_bytes += bytes.size();
}

void OutputFile::Commit() {
  // The stream buffers, so a full disk may show only at the close; the check must come before the
  // rename, or a cut file could replace a whole one.
  m_stream.close();
  ThrowUnlessGood();
  Uninterrupted([&] {
    if (!m_draft.empty()) rename(m_draft, m_path);
    m_leftover.reset();
  });
}

std::string WhereTheyWent(const OutputFile& file, uint64_t done) {
  if (done == 0 || file.Bytes() == 0) return "";
  return " into " + file.Path().string() + (file.Replaces() ? ", replacing what it held" : "");
}

void CheckIsNotTheInput(const std::filesystem::path& output, const std::filesystem::path& input) {
  std::error_code error;
  // An output that does not exist yet gives an error and false, and so passes.
  if (!equivalent(output, input, error)) return;
  throw std::invalid_argument("-o " + output.string() + " is the input itself, which the output would replace; give " +
                              "the output another name");
}

void OutputFile::ThrowUnlessGood() const {
  if (!m_stream) throw std::runtime_error("cannot write " + m_path.string() + ": " + std::strerror(errno));
}

}  // namespace zyl::tool

// Writes each indirect buffer of a live session on the older engine as the capture files that the replay encoder
// reads: the whole buffer, a record for each address, size and pitch of the session's buffers that a replay must put
// its own in place of, and the input picture of a picture task as the engine read it.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "sim/kernel/engine.h"

namespace zyl::test {

inline std::string CaptureFileName(const char* prefix, uint32_t number) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s_%06u.bin", prefix, number);
  return name;
}

inline void WriteFile(const std::filesystem::path& path, const void* pData, size_t size) {
  std::FILE* pFile = std::fopen(path.c_str(), "wb");
  if (!pFile) return;
  std::fwrite(pData, 1, size, pFile);
  std::fclose(pFile);
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
  if (std::FILE* pFile = std::fopen(path.c_str(), "rb")) {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), pFile));
    std::fclose(pFile);
  }
  return bytes;
}

class CaptureWriter {
 public:
  // The pictures of the session are `width` x `height`.
  CaptureWriter(std::filesystem::path folder, uint32_t width, uint32_t height)
      : m_folder(std::move(folder)), m_width(width), m_height(height) {
    const uint32_t session[] = {width, height, 0};
    WriteFile(m_folder / "lanthSessionInitParams.bin", session, sizeof(session));
  }

  void operator()(const sim::Submission& submission) {
    const std::scoped_lock lock(m_mutex);
    const std::span<const uint32_t> words = submission.Words();
    ++m_count;
    WriteFile(m_folder / CaptureFileName("lanthIBPackage", m_count), words.data(), words.size_bytes());
    std::vector<uint32_t> records;
    const auto patch = [&records](std::initializer_list<uint32_t> record) { records.insert(records.end(), record); };
    for (size_t at = 0; at + 2 <= words.size() && words[at] >= 8;) {
      const uint32_t id = words[at + 1];
      const auto offset = [at](uint32_t word) { return static_cast<uint32_t>((at + 2 + word) * 4); };
      switch (id) {
        case 0x05000004: patch({2, offset(0), offset(1), 3, offset(2)}); break;  // the bitstream ring
        case 0x05000005: patch({4, offset(0), offset(1), 5, offset(2)}); break;  // the feedback buffer
        case 0x05000001: patch({6, offset(0), offset(1)}); break;                // the reference buffer
        case 0x01000001: patch({7, offset(6), 8, offset(7)}); break;             // the session's pitches
        case 0x03000001:                                                         // the picture
          patch({17, 0, offset(7), offset(8), 18, 0, offset(9), offset(10), 21, offset(11), 19, offset(12), 20,
                 offset(13), 24, offset(2)});
          WriteInputPicture(submission, words.subspan(at + 2));
          break;
        default: break;
      }
      at += words[at] / 4;
    }
    WriteFile(m_folder / CaptureFileName("lanthIBPatchInfo", m_count), records.data(), records.size() * 4);
  }

  uint32_t Count() {
    const std::scoped_lock lock(m_mutex);
    return m_count;
  }

 private:
  void WriteInputPicture(const sim::Submission& submission, std::span<const uint32_t> record) {
    std::vector<uint8_t> picture;
    const auto rows = [&](uint32_t addressWord, uint32_t pitch, uint32_t count) {
      const uint64_t address = uint64_t{record[addressWord]} << 32 | record[addressWord + 1];
      const auto bytes = submission.Access(address, uint64_t{pitch} * (count - 1) + m_width, "the captured input");
      for (uint32_t y = 0; y < count && !bytes.empty(); ++y) {
        const auto* pRow = reinterpret_cast<const uint8_t*>(bytes.data()) + uint64_t{y} * pitch;
        picture.insert(picture.end(), pRow, pRow + m_width);
      }
    };
    rows(7, record[12], m_height);
    rows(9, record[13], m_height / 2);
    WriteFile(m_folder / CaptureFileName("lanthIBInputPic", m_count), picture.data(), picture.size());
  }

  std::filesystem::path m_folder;
  uint32_t m_width;
  uint32_t m_height;
  std::mutex m_mutex;
  uint32_t m_count = 0;
};

}  // namespace zyl::test

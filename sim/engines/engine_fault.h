// How the video engines give up on a submission that no real engine could run.
#pragma once

#include <stdexcept>
#include <string>

#include "sim/engines/bitstream.h"
#include "sim/kernel/engine.h"

namespace zyl::sim {

// Without a text when the fault has been reported already.
class EngineFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline void Require(bool condition, const char* otherwise) {
  if (!condition) throw EngineFault(otherwise);
}

inline std::span<uint8_t> RequireMemory(const Submission& submission, GpuAddress address, uint64_t size,
                                        std::string_view what) {
  const std::span<std::byte> bytes = submission.Access(address, size, what);
  Require(bytes.size() == size, "");
  return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()};
}

template <typename Record>
Record RequireRecord(ByteView bytes, size_t offset = 0) {
  Require(offset <= bytes.size() && sizeof(Record) <= bytes.size() - offset, "a record is cut short");
  Record record;
  std::memcpy(&record, bytes.data() + offset, sizeof(Record));
  return record;
}

template <typename Work>
void ReportingFaults(const Submission& submission, Work work) {
  try {
    work();
  } catch (const EngineFault& fault) {
    if (*fault.what()) submission.Fault(fault.what());
  }
}

}  // namespace zyl::sim

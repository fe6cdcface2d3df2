// The side records that components attach to a surface, at most one of each type.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/memory.h"
#include "runtime/status.h"

namespace zyl {

// A record is any copyable struct that names its type as `kType`. No two structs may name the same one.
enum class SurfaceRecordType : uint32_t {
  VpOutput = 0,
  Overlay = 2,
  Composition = 3,
  DecodeTargetAccess = 5,
  HostBlit = 6,
  Conversion = 7,
  Usage = 8,
  Origin = 9,
  Count = 10,
};

// What a video-process blit leaves on its destination.
struct VpOutputRecord {
  static constexpr auto kType = SurfaceRecordType::VpOutput;

  bool processed = false;
  uint32_t passCount = 0;
  uint32_t colorSpace = 0;
  bool multiSample = false;
  bool forbidsFiltering = false;
  const void* engineId = nullptr;
};

struct UsageRecord {
  static constexpr auto kType = SurfaceRecordType::Usage;

  bool decoded = false;    // by the decode engine, or processed from such a picture
  uint32_t lockFlags = 0;  // of the last indirect lock
};

struct OriginRecord {
  static constexpr auto kType = SurfaceRecordType::Origin;
  bool decodedByEngine = false;
  bool sharedWithCompute = false;
};

template <SurfaceRecordType Type>
struct SurfaceMark {
  static constexpr auto kType = Type;

  bool set = false;
};

using OverlayMark = SurfaceMark<SurfaceRecordType::Overlay>;          // an overlay was initialised on the surface
using CompositionMark = SurfaceMark<SurfaceRecordType::Composition>;  // a compositor will take the picture further
using HostBlitMark = SurfaceMark<SurfaceRecordType::HostBlit>;        // the host is blitting it on the driver's behalf
using ConversionMark = SurfaceMark<SurfaceRecordType::Conversion>;    // the source of a running colour conversion

class SurfaceRecordTable {
 public:
  template <typename Record>
  Status SetRecord(const Record& record) {
    if (Record* present = Find<Record>()) {
      *present = record;
      return Status::Ok;
    }
    m_records[kSlot<Record>] = Make<Stored<Record>>(record);
    return ToStatus(m_records[kSlot<Record>] != nullptr);
  }

  // Null when the record was never set.
  template <typename Record>
  Record* Find() const {
    auto* stored = static_cast<Stored<Record>*>(m_records[kSlot<Record>].get());
    return stored ? &stored->record : nullptr;
  }

  // A default record when it was never set.
  template <typename Record>
  Record Get() const {
    const Record* record = Find<Record>();
    return record ? *record : Record{};
  }

 private:
  struct AnyRecord {
    virtual ~AnyRecord() = default;
  };

  template <typename Record>
  struct Stored final : AnyRecord {
    explicit Stored(const Record& value) : record(value) {}
    Record record;
  };

  template <typename Record>
  static constexpr size_t kSlot = static_cast<size_t>(Record::kType);

  std::array<std::unique_ptr<AnyRecord>, static_cast<size_t>(SurfaceRecordType::Count)> m_records;
};

}  // namespace zyl

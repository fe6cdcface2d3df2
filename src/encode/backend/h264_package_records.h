// The records from which the H.264 command packer writes the packages of the pipeline's stages and of the task. The
// stages fill them; the packer only places, maps and checks their values.
#pragma once

#include <array>
#include <cstdint>

#include "encode/frontend/h264/header_units.h"

namespace zyl {

class Surface;

struct RateControlMethodRecord {
  uint32_t method = 0;
  uint32_t value = 0;
};

struct RateControlSessionRecord {
  uint32_t mode = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t searchCentreMapMode = 0;  // 0, 1 or 15
  uint32_t modeValue = 0;            // read only when the mode is not 0
};

// The QP words of the picture's type, then four values of its layer.
struct RateControlPictureRecord {
  uint32_t qp = 0;
  uint32_t minimumQp = 0;
  uint32_t maximumQp = 0;
  std::array<uint32_t, 4> values{};
};

// Where the pictures of the encode context buffer lie.
struct H264ContextLayout {
  static constexpr uint32_t kMaxEntries = 34;
  struct Entry {
    uint32_t lumaOffset = 0;
    uint32_t chromaOffset = 0;
  };
  struct Set {
    uint32_t first = 0;
    uint32_t second = 0;
  };

  uint32_t reserved = 0;
  Set values;
  uint32_t entryCount = 0;
  std::array<Entry, kMaxEntries> entries{};
  uint32_t secondSetLead = 0;
  Set secondValues;
  std::array<Entry, kMaxEntries> secondEntries{};
  std::array<uint32_t, 6> further{};
};

struct H264EncodePictureRecord {
  uint32_t pictureType = 0;  // 0 I, 1 P, 2 B
  uint32_t reservedBytes = 0;
  Surface* pInput = nullptr;
  uint32_t inputSize = 0;
  uint32_t structure = 0;  // 0 frame, 1 and 2 fields
  uint32_t pictureControl = 0;
  uint32_t fieldLayout = 0;  // 0 frame; fields 1 stacked, 2 interleaved
  uint32_t currentSlot = 0;
  uint32_t referenceSlot = 0;
  std::array<uint32_t, 14> further{};  // the picture record's further values, in its order
};

struct HevcEncodePictureRecord {
  uint32_t pictureType = 0;  // 0 intra, 1 inter, 2 and 3 the further types
  uint32_t reservedBytes = 0;
  Surface* pInput = nullptr;
  uint32_t inputSize = 0;
  uint32_t referenceSlot = 0;
  uint32_t currentSlot = 0;
};

// Intra refresh, in both codecs: {mode, start, count}.
struct H264IntraRefreshRecord {
  uint32_t mode = 0;
  uint32_t first = 0;
  uint32_t second = 0;
};

struct H264ConversionSetupRecord {
  std::array<uint32_t, 6> values{};
  uint32_t packingFormat = 0;
};

struct H264ColorSetupRecord {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
};

// HEVC's colour set-up also names the output's bit depth; its conversion set-up is the H.264 record.
struct HevcColorSetupRecord {
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t third = 0;
  uint32_t fourth = 0;
};

}  // namespace zyl

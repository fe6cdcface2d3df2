// Finds the segments of a JPEG picture's header that decide how it is handed to the engine.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "core/surface/formats.h"
#include "decode/config/decode_modes.h"
#include "runtime/fixed_list.h"

namespace zyl {

// Views of the scanned bytes. A segment starts at its marker.
struct JpegHeader {
  using Bytes = std::span<const std::byte>;

  FixedList<Bytes, 8> huffmanTables;
  FixedList<Bytes, 4> quantisationTables;
  Bytes frameHeader;

  // Of the image that the last start-of-image marker began.
  std::optional<Bytes> afterStartOfImage;
  bool hasHuffmanTables = false;
  bool hasQuantisationTables = false;
  bool hasScan = false;
};

// Reads up to the first scan. Nothing when a segment passes the end of the bytes, or there are too many tables.
std::optional<JpegHeader> ScanJpegMarkers(std::span<const std::byte> bytes);

// The format in which the engine writes such a frame; nothing for a sampling that it cannot decode.
std::optional<SurfaceFormatId> ParseFrameHeader(std::span<const std::byte> segment);

// The size of the picture that a frame header describes; nothing for a segment too short to say.
std::optional<PictureSize> GetFrameSize(std::span<const std::byte> segment);

std::span<const std::byte> GetStartOfImage();
// One segment with the four tables that the standard suggests in its annex K.3, which Motion JPEG leaves out.
std::span<const std::byte> GetDefaultHuffmanTables();

}  // namespace zyl
